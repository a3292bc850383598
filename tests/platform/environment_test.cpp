/*
 * Checks how a child's environment is made from a base list, overrides and removals, first on
 * fixed lists and then through a real launch. The fixed cases compare whole vectors, so the order
 * of the variables counts as well as their values. The launch case picks its variables from the
 * environment the suite was started with and compares the lines the child prints.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/support/test_child_launch.h"

namespace nerb::platform {
namespace {

TEST(ChildEnvironment, OverridesReplaceRemovalsDropAndTheRestIsInherited) {
  const std::vector<EnvVar> base{
      {"PATH", "/bin"}, {"HOME", "/root"}, {"NERB_SESSION_ID", "s1"}, {"LANG", "C"}};
  // HOME loses its place in the base: PATH and LANG stay in base order, then the overrides follow
  // in the order given. Removing NOT_THERE, which the base lacks, changes nothing.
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
  // Names match without regard to case here, and the override's spelling replaces the base's.
  EXPECT_EQ(env, (std::vector<EnvVar>{{"HOME", "/b"}}));
#else
  EXPECT_EQ(env, (std::vector<EnvVar>{{"Home", "/a"}, {"HOME", "/b"}}));
#endif
}

// A real child sees the built environment: a removed variable that the suite itself has is
// gone, an override wins, and an untouched variable comes through.
TEST(ChildEnvironment, ReachesARealChild) {
  std::vector<EnvVar> plain;  // variables with simple names and one-line values
  for (const EnvVar& var : current_environment()) {
    // HOME is left out because it is overridden below, and a value with a newline would break the
    // line-by-line comparison of the output.
    const bool simple = !var.name.empty() && var.name != "HOME" &&
                        var.name.find_first_not_of(
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                            std::string::npos &&
                        var.value.find('\n') == std::string::npos;
    if (simple) plain.push_back(var);
  }
  // Stops the test here, as the next lines index the first two elements.
  ASSERT_GE(plain.size(), 2u) << "the test needs two plain variables in its environment";
  const EnvVar& removed = plain[0];
  const EnvVar& kept = plain[1];
  ProcessSpec spec = test::test_child({"env", removed.name, "env", "HOME", "env", kept.name});
  spec.overrides = {{"HOME", "/sandbox"}};
  spec.removals = {removed.name};
  const auto output = run_to_completion(spec, std::nullopt, nullptr);
  // One line for each "env" step, in the order of the arguments. The <unset> marker tells a
  // removed variable from one that is merely empty.
  EXPECT_EQ(output.out, "<unset>\n/sandbox\n" + kept.value + "\n");
}

}  // namespace
}  // namespace nerb::platform
