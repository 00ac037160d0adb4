// The fake station's conversation turns, which real clients read after an import: they must parse as the
// two model APIs give them, or a client would fail for the station's fault and not the import's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "support/fake_station.h"
#include "support/model_api_replies.h"

namespace quillmark::testing {
namespace {

// PlainAnswersCarryTheTextAndTheRequestsModel repeats this text inside a raw JSON literal, so the
// two must change together.
constexpr std::string_view kText = "Hello from the station, in two parts.";

struct Event {
  std::string name;
  Json data;
};

// Server-sent events: "event:" and "data:" lines, one blank line after each event.
std::vector<Event> read_events(const std::string& body) {
  std::vector<Event> events;
  std::istringstream in(body);
  Event event;
  for (std::string line; std::getline(in, line);) {
    // The prefixes are seven and six characters long, so substr leaves just the name or the JSON
    // text. A second data line in one event would replace the first, not extend it.
    if (line.starts_with("event: ")) event.name = line.substr(7);
    if (line.starts_with("data: ")) event.data = Json::parse(line.substr(6));
    // The blank line is what stores an event. std::exchange also empties it, so a name or payload
    // cannot leak into the next one. An event with no blank line after it is dropped, and the
    // checks on names and counts then notice the loss.
    if (line.empty()) events.push_back(std::exchange(event, {}));
  }
  return events;
}

// Sets just the method and the body; path and headers keep their defaults, since these tests call
// the reply functions directly and not through a socket.
RecordedRequest turn(std::string body) {
  RecordedRequest request;
  request.method = "POST";
  request.body = std::move(body);
  return request;
}

// The name is compared exactly, letter case included, and the first match wins. A missing header
// gives an empty string, which fails the comparison with the expected type.
std::string header(const StationReply& reply, std::string_view name) {
  for (const auto& [key, value] : reply.headers) {
    if (key == name) return value;
  }
  return {};
}

TEST(StationTurns, PlainAnswersCarryTheTextAndTheRequestsModel) {
  const auto messages = messages_reply(turn(R"({"model":"m-1","max_tokens":5,"messages":[]})"), kText);
  ASSERT_EQ(messages.status, 200);
  const Json message = Json::parse(messages.body);
  EXPECT_EQ(message["type"], "message");
  EXPECT_EQ(message["model"], "m-1");
  // Comparing the whole array also rules out a second block or an extra field in the first.
  EXPECT_EQ(message["content"],
            Json::parse(R"([{"type":"text","text":"Hello from the station, in two parts."}])"));
  EXPECT_EQ(message["stop_reason"], "end_turn");

  const auto responses = responses_reply(turn(R"({"model":"m-2","stream":false,"input":[]})"), kText);
  ASSERT_EQ(responses.status, 200);
  const Json response = Json::parse(responses.body);
  EXPECT_EQ(response["object"], "response");
  EXPECT_EQ(response["status"], "completed");
  EXPECT_EQ(response["model"], "m-2");
  EXPECT_EQ(response["output"][0]["content"][0]["text"], kText);
  // Checks the sum and not fixed numbers, so the station may count tokens in its own way.
  EXPECT_EQ(response["usage"]["total_tokens"],
            response["usage"]["input_tokens"].get<int>() + response["usage"]["output_tokens"].get<int>());
}

TEST(StationTurns, MessagesStreamIsOneMessageWhoseDeltasJoinToTheText) {
  const auto reply = messages_reply(turn(R"({"model":"m-1","stream":true})"), kText);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(header(reply, "Content-Type"), "text/event-stream");
  const auto events = read_events(reply.body);
  std::vector<std::string> names;
  std::string text;
  for (const auto& event : events) {
    EXPECT_EQ(event.data["type"], event.name);
    names.push_back(event.name);
    if (event.name == "content_block_delta") text += event.data["delta"]["text"].get<std::string>();
  }
  // The list fixes order as well as content: the text comes in two deltas, and message_delta
  // stands at index 6, which the stop_reason check below relies on.
  EXPECT_EQ(names, (std::vector<std::string>{"message_start", "content_block_start", "ping",
                                             "content_block_delta", "content_block_delta",
                                             "content_block_stop", "message_delta", "message_stop"}));
  EXPECT_EQ(text, kText);
  EXPECT_EQ(events[0].data["message"]["model"], "m-1");
  // The opening event carries an empty content list, because the text arrives in the deltas.
  EXPECT_EQ(events[0].data["message"]["content"], Json::array());
  EXPECT_EQ(events[6].data["delta"]["stop_reason"], "end_turn");
}

TEST(StationTurns, ResponsesStreamNumbersItsEventsAndCompletesWithTheWholeResponse) {
  const auto reply = responses_reply(turn(R"({"model":"m-2","stream":true,"input":[]})"), kText);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(header(reply, "Content-Type"), "text/event-stream");
  const auto events = read_events(reply.body);
  // Fatal, because the lines below use index 8 and the first and last events.
  ASSERT_EQ(events.size(), 10u);
  std::string text;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].data["type"], events[i].name);
    // Numbers start at 0 and rise by one with no gap, so each equals the event's index.
    EXPECT_EQ(events[i].data["sequence_number"], i);
    if (events[i].name == "response.output_text.delta") text += events[i].data["delta"].get<std::string>();
  }
  EXPECT_EQ(text, kText);
  EXPECT_EQ(events.front().name, "response.created");
  EXPECT_EQ(events.front().data["response"]["status"], "in_progress");
  // With ten events, index 8 is the last but one, just ahead of response.completed.
  EXPECT_EQ(events[8].name, "response.output_item.done");
  EXPECT_EQ(events[8].data["item"]["content"][0]["text"], kText);
  const Json& done = events.back().data["response"];
  EXPECT_EQ(events.back().name, "response.completed");
  EXPECT_EQ(done["id"], events.front().data["response"]["id"]);
  EXPECT_EQ(done["model"], "m-2");
  EXPECT_EQ(done["output"][0]["content"][0]["text"], kText);
}

TEST(StationTurns, BodyThatIsNoObjectIsRefusedAsABadRequest) {
  // Nothing at all, valid JSON of the wrong type, and an object cut off after its colon.
  for (const auto* body : {"", "[1]", "{\"model\":"}) {
    EXPECT_EQ(messages_reply(turn(body), kText).status, 400) << body;
    EXPECT_EQ(responses_reply(turn(body), kText).status, 400) << body;
  }
}

// A raw HTTP/1.1 exchange, so that the framing of the request is the test's own.
std::string exchange(std::uint16_t port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // The answer is read only if one send takes the whole request; otherwise it stays empty and the
  // caller's checks fail. MSG_NOSIGNAL turns a closed peer into an error return instead of a
  // SIGPIPE that would end the test program.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    // Closing the sending half tells the station that no more requests follow. The loop below runs
    // until the station closes its side or recv fails.
    shutdown(fd, SHUT_WR);
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
      answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return answer;
}

TEST(StationTurns, ResponderAndObserverSeeTheWholeBodyLengthOrChunked) {
  FakeStation station;
  std::vector<std::string> observed;
  station.observe([&observed](const RecordedRequest& request) { observed.push_back(request.body); });
  station.on("/v1/echo",
             [](const RecordedRequest& request) { return StationReply::json(200, request.body); });
  const std::string head = "POST /v1/echo?beta=true HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  // Both requests go out in one send on one connection. The first body comes as chunks of 5 and 3
  // bytes, {"a": and 12}, with a chunk extension and a trailer field that must not reach the body;
  // the second gives its length of 8.
  const std::string answer =
      exchange(station.port(),
               head + "Transfer-Encoding: chunked\r\n\r\n5;x=1\r\n{\"a\":\r\n3\r\n12}\r\n0\r\nT: 1\r\n\r\n" +
                   head + "Content-Length: 8\r\n\r\n{\"b\":34}");
  // The next status line must follow the first body directly, which shows that the chunked request
  // was read to its very end, trailer included.
  EXPECT_NE(answer.find("Content-Length: 8\r\nContent-Type: application/json\r\n\r\n{\"a\":12}HTTP/1.1 200"),
            std::string::npos)
      << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\n{\"b\":34}")) << answer;
  EXPECT_EQ(observed, (std::vector<std::string>{"{\"a\":12}", "{\"b\":34}"}));
  ASSERT_EQ(station.requests().size(), 2u);
  // The query ?beta=true is not part of the recorded path, nor does it keep the request from the
  // responder.
  EXPECT_EQ(station.requests()[0].path, "/v1/echo");
}

}  // namespace
}  // namespace quillmark::testing
