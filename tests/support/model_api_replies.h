// A station's answers to a conversation turn, as the two model APIs that the clients speak give them: the
// Messages API (POST /v1/messages, Claude Code) and the Responses API (POST /v1/responses, Codex). Each
// answers the request's own model with one text, as server-sent events when the request asks to stream.
#pragma once

#include <string_view>

#include "support/fake_station.h"

namespace quillmark::testing {

StationReply messages_reply(const RecordedRequest& request, std::string_view text);
StationReply responses_reply(const RecordedRequest& request, std::string_view text);

}  // namespace quillmark::testing
