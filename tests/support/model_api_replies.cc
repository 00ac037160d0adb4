/*
 * Turns a recorded request into a canned model answer in one of two wire formats. Both builders
 * take the same path: read_turn picks the model and the stream flag out of the body, the finished
 * answer is built as one JSON value, and that value is either sent whole or taken apart into
 * events. When streaming, copies of the finished value are emptied to make the opening events, so
 * the opening and closing events agree on ids and model. EventStream gathers the events into a
 * single reply body.
 */
#include "support/model_api_replies.h"

#include <string>

#include "common/json.h"

namespace quillmark::testing {

namespace {

struct Turn {
  Json model;  // as the request named it; null when it named none
  bool stream = false;
};

// A body that is not a JSON object is the client's fault, answered 400 as the real APIs do.
std::optional<Turn> read_turn(const RecordedRequest& request) {
  // With exceptions turned off, malformed text gives a discarded value, which is no object either,
  // so it leaves by the same way as a valid array or number.
  const Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  Turn turn;
  if (const auto model = body.find("model"); model != body.end()) turn.model = *model;
  // A "stream" that is not a boolean, such as the string "true", counts as false; the type check
  // comes first because converting another type to bool would throw.
  if (const auto stream = body.find("stream"); stream != body.end())
    turn.stream = stream->is_boolean() && *stream;
  return turn;
}

StationReply bad_request(std::string_view message) {
  return StationReply::json(
      400,
      Json{{"type", "error"}, {"error", {{"type", "invalid_request_error"}, {"message", message}}}}.dump());
}

// A rough count is enough: clients show it, none checks it.
int tokens_in(std::string_view text) {
  // One token for four bytes, plus one so that the count is never 0: 11 bytes give 2 + 1 = 3, an
  // empty text gives 1.
  return static_cast<int>(text.size() / 4) + 1;
}

class EventStream {
 public:
  // dump() without indentation writes one line and escapes line ends inside strings, so a single
  // data field holds the whole value. The blank line ends the event; without it a client would
  // keep waiting for more fields.
  void add(std::string_view name, const Json& data) {
    text_ += "event: ";
    text_ += name;
    text_ += "\ndata: ";
    text_ += data.dump();
    text_ += "\n\n";
  }

  // Moves the text out and leaves the stream spent, hence the && that makes callers write
  // std::move.
  StationReply reply() && {
    StationReply reply;
    reply.body = std::move(text_);
    reply.headers.emplace_back("Content-Type", "text/event-stream");
    reply.headers.emplace_back("Cache-Control", "no-cache");
    return reply;
  }

 private:
  std::string text_;
};

// Input is counted over the whole raw body, JSON syntax included, not over the prompt alone.
Json message_usage(const RecordedRequest& request, int output_tokens) {
  return {{"input_tokens", tokens_in(request.body)},
          {"cache_creation_input_tokens", 0},
          {"cache_read_input_tokens", 0},
          {"output_tokens", output_tokens}};
}

// The total must stay the sum of the two counts: a body of 400 bytes and a text of 11 give 101 + 3
// = 104.
Json response_usage(const RecordedRequest& request, std::string_view text) {
  const int input = tokens_in(request.body), output = tokens_in(text);
  return {{"input_tokens", input},
          {"input_tokens_details", {{"cached_tokens", 0}}},
          {"output_tokens", output},
          {"output_tokens_details", {{"reasoning_tokens", 0}}},
          {"total_tokens", input + output}};
}

}  // namespace

StationReply messages_reply(const RecordedRequest& request, std::string_view text) {
  const auto turn = read_turn(request);
  if (!turn) return bad_request("the body must be a JSON object");
  const std::string id = "msg_test_station";
  // The complete answer, sent as it is without streaming and used as the template for
  // message_start otherwise.
  Json message = {{"id", id},
                  {"type", "message"},
                  {"role", "assistant"},
                  {"model", turn->model},
                  {"content", Json::array({{{"type", "text"}, {"text", text}}})},
                  {"stop_reason", "end_turn"},
                  {"stop_sequence", nullptr},
                  {"usage", message_usage(request, tokens_in(text))}};
  if (!turn->stream) return StationReply::json(200, message.dump());

  // The text arrives in two deltas, as a real stream splits it, so that a client must join them.
  const std::string_view first = text.substr(0, text.size() / 2), rest = text.substr(text.size() / 2);
  EventStream events;
  // The opening event shows a message that has only begun: an empty list of content, no stop
  // reason yet and one output token. Json::array() is needed for the list, since a default Json
  // would be null.
  Json start = message;
  start["content"] = Json::array();
  start["stop_reason"] = nullptr;
  start["usage"] = message_usage(request, 1);
  events.add("message_start", {{"type", "message_start"}, {"message", start}});
  events.add(
      "content_block_start",
      {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}});
  // Carries no text; a client has to pass over it without disturbing the block that is open.
  events.add("ping", {{"type", "ping"}});
  // The odd byte goes to the second part: "hello" is sent as "he" and "llo". An empty text still
  // sends two deltas, both empty.
  for (const std::string_view part : {first, rest}) {
    events.add(
        "content_block_delta",
        {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", part}}}});
  }
  events.add("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}});
  // Delivers what message_start held back, the stop reason and the final output count.
  events.add("message_delta", {{"type", "message_delta"},
                               {"delta", {{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}}},
                               {"usage", {{"output_tokens", tokens_in(text)}}}});
  events.add("message_stop", {{"type", "message_stop"}});
  return std::move(events).reply();
}

StationReply responses_reply(const RecordedRequest& request, std::string_view text) {
  const auto turn = read_turn(request);
  if (!turn) return bad_request("the body must be a JSON object");
  const std::string response_id = "resp_test_station", item_id = "msg_test_station";
  // The part, the item around it and the response around that are built finished, from the inside
  // out; the closing events below send these same values.
  const Json part = {{"type", "output_text"}, {"text", text}, {"annotations", Json::array()}};
  const Json item = {{"id", item_id},
                     {"type", "message"},
                     {"status", "completed"},
                     {"role", "assistant"},
                     {"content", Json::array({part})}};
  Json response = {{"id", response_id},
                   {"object", "response"},
                   {"created_at", 1767225600},
                   {"status", "completed"},
                   {"error", nullptr},
                   {"incomplete_details", nullptr},
                   {"model", turn->model},
                   {"output", Json::array({item})},
                   {"usage", response_usage(request, text)}};
  if (!turn->stream) return StationReply::json(200, response.dump());

  EventStream events;
  int sequence = 0;
  // Puts the type into the data as well as on the event line and numbers the events from 0 without
  // gaps: response.created is 0, the two deltas are 4 and 5, response.completed is 9. The data is
  // taken by value because it is changed here.
  const auto add = [&](std::string_view type, Json data) {
    data["type"] = type;
    data["sequence_number"] = sequence++;
    events.add(type, data);
  };
  // The response before any output: same id and model, but an empty output list and null usage, as
  // nothing has been counted yet.
  Json pending = response;
  pending["status"] = "in_progress";
  pending["output"] = Json::array();
  pending["usage"] = nullptr;
  add("response.created", {{"response", pending}});
  add("response.in_progress", {{"response", pending}});
  // Item and part are opened empty before the deltas and closed full after them, in reverse order,
  // so the nesting of the events matches the nesting of the JSON.
  Json open_item = item;
  open_item["status"] = "in_progress";
  open_item["content"] = Json::array();
  add("response.output_item.added", {{"output_index", 0}, {"item", open_item}});
  Json open_part = part;
  open_part["text"] = "";
  const Json where = {{"item_id", item_id}, {"output_index", 0}, {"content_index", 0}};
  // Adds the item id and both indexes, which tie a part or delta event to its place in the output.
  const auto at = [&](Json data) {
    data.update(where);
    return data;
  };
  add("response.content_part.added", at({{"part", open_part}}));
  const std::string_view first = text.substr(0, text.size() / 2), rest = text.substr(text.size() / 2);
  for (const std::string_view delta : {first, rest})
    add("response.output_text.delta", at({{"delta", delta}}));
  add("response.output_text.done", at({{"text", text}}));
  add("response.content_part.done", at({{"part", part}}));
  add("response.output_item.done", {{"output_index", 0}, {"item", item}});
  add("response.completed", {{"response", response}});
  return std::move(events).reply();
}

}  // namespace quillmark::testing
