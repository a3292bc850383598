/*
 * Converts a perch record to and from its JSON text, without touching any file. Writing follows a
 * fixed member order, while reading starts from a record of defaults and overwrites just the
 * members it finds. Malformed text and members of the wrong type both surface as
 * std::invalid_argument.
 */
#include "tool/record.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace nerb::tool {
namespace {

// A missing member leaves `into` unchanged, which is how defaults survive. A member that is
// present but null is not a string and throws.
void read_string(const nlohmann::json& object, const char* key, std::string& into) {
  const auto found = object.find(key);
  if (found == object.end()) return;
  if (!found->is_string()) {
    throw std::invalid_argument(std::string("member \"") + key + "\" is not a string");
  }
  into = found->get<std::string>();
}

}  // namespace

std::string record_to_json(const PerchRecord& record) {
  // ordered_json keeps the order of insertion; plain json would sort the members by name.
  nlohmann::ordered_json object;
  object["nerb_id"] = record.nerb_id;
  object["pid"] = record.pid;
  object["mode"] = record.mode;
  object["started"] = record.started;
  object["session_id"] = record.session_id;
  object["state"] = record.state;
  // A session id from the environment may hold bytes that are not UTF-8; they must not make
  // the record unwritable.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

PerchRecord record_from_json(std::string_view text, std::string_view folder_id) {
  nlohmann::json object;
  try {
    object = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    throw std::invalid_argument(error.what());
  }
  if (!object.is_object()) throw std::invalid_argument("it is not a JSON object");
  PerchRecord record;
  // Set before the members are read, so that an id in the text replaces it.
  record.nerb_id = std::string(folder_id);
  read_string(object, "nerb_id", record.nerb_id);
  read_string(object, "mode", record.mode);
  read_string(object, "started", record.started);
  read_string(object, "session_id", record.session_id);
  read_string(object, "state", record.state);
  if (const auto pid = object.find("pid"); pid != object.end()) {
    // A quoted "12" and a fractional 12.0 are both refused; only a JSON integer passes.
    if (!pid->is_number_integer()) {
      throw std::invalid_argument("member \"pid\" is not an integer");
    }
    record.pid = pid->get<std::int64_t>();
  }
  return record;
}

}  // namespace nerb::tool
