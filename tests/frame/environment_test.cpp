/*
 * Checks how a child's environment is put together from a base list, a list of overrides and a
 * list of names to remove. Two tests compare the built list directly, entry by entry and in order.
 * The last one launches a real shell and reads the result back from its output, so it depends on
 * what the suite's own environment holds.
 */
#include <gtest/gtest.h>

#include "frame/platform/process.h"

namespace nerb::platform {
namespace {

TEST(ChildEnvironment, OverridesReplaceRemovalsDropAndTheRestIsInherited) {
  const std::vector<EnvVar> base{
      {"PATH", "/bin"}, {"HOME", "/root"}, {"NERB_SESSION_ID", "s1"}, {"LANG", "C"}};
  // Survivors of the base keep their order and the overrides follow in theirs, so HOME moves from
  // second place to behind LANG. Removing NOT_THERE, which the base lacks, changes nothing.
  const auto env = build_child_environment(
      base, {{"HOME", "/sandbox"}, {"USERPROFILE", "/sandbox"}, {"QOR_HOME", "/sandbox/.qor"}},
      {"NERB_SESSION_ID", "NOT_THERE"});
  EXPECT_EQ(env, (std::vector<EnvVar>{{"PATH", "/bin"},
                                      {"LANG", "C"},
                                      {"HOME", "/sandbox"},
                                      {"USERPROFILE", "/sandbox"},
                                      {"QOR_HOME", "/sandbox/.qor"}}));
}

TEST(ChildEnvironment, NamesCompareThePlatformsWay) {
  const auto env = build_child_environment({{"Home", "/a"}}, {{"HOME", "/b"}}, {});
#ifdef _WIN32
  // Names match without regard to case here, and the override's spelling replaces the old one.
  EXPECT_EQ(env, (std::vector<EnvVar>{{"HOME", "/b"}}));
#else
  // Case matters here, so these are two variables and both stay.
  EXPECT_EQ(env, (std::vector<EnvVar>{{"Home", "/a"}, {"HOME", "/b"}}));
#endif
}

#ifndef _WIN32
// A real child sees the built environment: a removed variable that the suite itself has is
// gone, an override wins, and an untouched variable comes through.
TEST(ChildEnvironment, ReachesARealChild) {
  std::vector<EnvVar> plain;  // variables the shell does not manage itself
  for (const EnvVar& var : current_environment()) {
    const bool shell_managed = var.name == "PATH" || var.name == "HOME" || var.name == "PWD" ||
                               var.name == "OLDPWD" || var.name == "SHLVL" || var.name == "_";
    // The names are pasted into shell text as ${NAME-unset}, so they are limited to characters a
    // shell variable name may have.
    const bool simple = var.name.find_first_not_of(
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                            std::string::npos &&
                        var.value.find_first_of("\n'%") == std::string::npos;
    if (!shell_managed && simple) plain.push_back(var);
  }
  ASSERT_GE(plain.size(), 2u) << "the test needs two plain variables in its environment";
  const EnvVar& removed = plain[0];
  const EnvVar& kept = plain[1];
  // ${NAME-unset} prints "unset" only when the variable is absent; one that is present but empty
  // would print nothing, so the test tells removal from blanking.
  ProcessSpec spec{"/bin/sh",
                   {"-c", "printf '%s|%s|%s' \"${" + removed.name + "-unset}\" \"$HOME\" \"$" +
                              kept.name + "\""},
                   {{"HOME", "/sandbox"}},
                   {removed.name}};
  const auto output = run_to_completion(spec, std::nullopt);
  EXPECT_EQ(output.out, "unset|/sandbox|" + kept.value);
}
#endif

}  // namespace
}  // namespace nerb::platform
