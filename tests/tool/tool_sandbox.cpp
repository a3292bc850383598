/*
 * Starts the command-line tool in a temporary home and turns what it leaves behind into values a
 * test can compare. Every start goes through ToolSandbox::spec, which fixes the program, arguments
 * and environment; run waits for the process to end, must adds a check of the exit code, and
 * Receiver keeps the process going while the test does other work. State can also be laid down
 * without the tool through write and write_perch. The free functions read results back, from the
 * file tree or from a receiver's output.
 */
#include "tests/tool/tool_sandbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace nerb::tool::test {

ToolSandbox::ToolSandbox() : dir_(platform::TempDir::create("nerb-tool-test-")) {}

// Only computes the path and creates nothing. The id is passed as char8_t so that it is read as
// UTF-8 on every platform; a plain char string would be read in the system code page on Windows.
fs::path ToolSandbox::perch_dir(std::string_view id) const {
  return data_root() / "nerbery" / fs::path(std::u8string(id.begin(), id.end()));
}

platform::ProcessSpec ToolSandbox::spec(std::vector<std::string> args,
                                        const std::optional<std::string>& session) const {
  platform::ProcessSpec spec;
  spec.program = NERB_TOOL_EXE;
  spec.args = std::move(args);
  // Both home variables are set because POSIX systems use HOME and Windows uses USERPROFILE.
  spec.overrides = {{"HOME", home().string()},
                    {"USERPROFILE", home().string()},
                    {"QOR_HOME", data_root().string()}};
  if (session) {
    spec.overrides.push_back({"NERB_SESSION_ID", *session});
  } else {
    // Without the removal the child would inherit the variable from the shell that runs the tests.
    spec.removals.push_back("NERB_SESSION_ID");
  }
  return spec;
}

// Blocks until the tool exits, so a poll that has to wait for a later send must be started through
// Receiver instead.
platform::ProcessOutput ToolSandbox::run(std::vector<std::string> args,
                                         const std::optional<std::string>& input,
                                         const std::optional<std::string>& session) const {
  return platform::run_to_completion(spec(std::move(args), session), input, nullptr);
}

void ToolSandbox::must(std::vector<std::string> args, const std::optional<std::string>& input,
                       const std::optional<std::string>& session) const {
  // The command text is collected first because args is moved away by the call to run.
  std::string command;
  for (const std::string& arg : args) command += " " + arg;
  const platform::ProcessOutput result = run(std::move(args), input, session);
  // ASSERT_EQ leaves only this function, which must therefore return void. The test is marked as
  // failed, but the caller goes on with its next line.
  ASSERT_EQ(result.status.code, 0) << "nerb" << command << " failed:\n" << result.err;
}

void ToolSandbox::write(const fs::path& path, std::string_view bytes) const {
  fs::create_directories(path.parent_path());
  // Binary mode keeps line feeds as they are on Windows; trunc replaces earlier content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void ToolSandbox::write_perch(std::string_view id, std::string_view record, bool ready) const {
  const fs::path dir = perch_dir(id);
  fs::create_directories(dir / "inbox");
  write(dir / "info.json", record);
  // The marker is an empty file: its presence is what counts.
  if (ready) write(dir / "ready", "");
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  std::error_code error;
  // A root that does not exist gives an empty map, and the error_code overload keeps a failed
  // lookup from throwing.
  if (!fs::exists(root, error)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      // The slash makes an empty folder visible and keeps it apart from an empty file of the same
      // name.
      files[relative + "/"] = "";
    } else {
      files[relative] = read_file(entry.path());
    }
  }
  return files;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The values are inserted without escaping, so they must not contain quotes or backslashes.
std::string record_json(std::string_view id, std::string_view session, std::string_view state,
                        std::string_view started) {
  std::ostringstream out;
  out << "{\"nerb_id\":\"" << id << "\",\"pid\":999999,\"mode\":\"listen\",\"started\":\""
      << started << "\",\"session_id\":\"" << session << "\",\"state\":\"" << state << "\"}";
  return out.str();
}

// Cuts the output at each tag line. For "hi\n__REPLY_TO__:a\n" the tag is at 3 and the line ends
// at 17, so the body is the first 3 characters, the sender is the 17 - 3 - 13 = 1 character at 16,
// and the next body starts at 18.
std::vector<HandedOut> parse_handed_out(std::string_view output) {
  static constexpr std::string_view kTag = "__REPLY_TO__:";
  std::vector<HandedOut> messages;
  std::size_t body_start = 0;
  std::size_t search = 0;
  for (;;) {
    // A tag line starts the output or follows a line feed.
    std::size_t tag = output.find(kTag, search);
    // A tag in the middle of a line is body text and is passed over. The test against body_start
    // admits an empty body and also keeps tag - 1 from being evaluated at position 0.
    while (tag != std::string_view::npos && tag != body_start && output[tag - 1] != '\n') {
      tag = output.find(kTag, tag + 1);
    }
    if (tag == std::string_view::npos) break;
    const std::size_t line_end = output.find('\n', tag);
    // A sender line cut off before its line feed is not counted as a message.
    if (line_end == std::string_view::npos) break;
    messages.push_back(
        {std::string(output.substr(body_start, tag - body_start)),
         std::string(output.substr(tag + kTag.size(), line_end - tag - kTag.size()))});
    body_start = search = line_end + 1;
  }
  return messages;
}

Receiver::Receiver(const platform::ProcessSpec& spec)
    : child_(platform::Child::spawn(spec, nullptr)) {}

// Ends the child unless exited or finish has already seen it end. The wait after terminate
// collects the process, and its exceptions are swallowed because one leaving a destructor would
// abort the whole test program.
Receiver::~Receiver() {
  if (done_) return;
  child_.terminate();
  try {
    child_.wait();
  } catch (...) {
  }
}

std::optional<platform::ExitStatus> Receiver::exited() {
  const auto status = child_.try_wait();
  if (status) done_ = true;
  return status;
}

// Blocks until the child ends. done_ is set only after the wait returns, so if it throws, the
// destructor still terminates the child.
platform::ProcessOutput Receiver::finish() {
  platform::ProcessOutput output = child_.wait_with_output();
  done_ = true;
  return output;
}

bool wait_for_file(const fs::path& path, std::chrono::milliseconds limit) {
  // The steady clock keeps the limit right even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::error_code error;
  while (!fs::exists(path, error)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

}  // namespace nerb::tool::test
