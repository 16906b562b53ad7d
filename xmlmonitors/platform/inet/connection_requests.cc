// The GET and POST shapes of Connection::Send, shared by every platform's client.
#include "platform/inet/http_client.h"

#include <algorithm>

namespace platform::inet {

bool Connection::Get(const std::string& target, BodySink& sink, ResponseStatus* status,
                     const RequestOptions& options) {
  Request request;
  request.target = target;
  request.options = options;
  // The caller's sink decides in Accept whether to take each response body.
  return Send(request, &sink, status);
}

bool Connection::Post(const std::string& target, std::string_view body,
                      const std::vector<std::string>& headers, ResponseStatus* status,
                      std::string* response_text, size_t response_limit,
                      const RequestOptions& options) {
  // Collects the final response's text, up to the limit.
  class TextSink final : public BodySink {
   public:
    TextSink(std::string* text, size_t limit) : text_(text), limit_(limit) {}
    // Clearing at each response body keeps only the last response's text, for example the target
    // of a redirect.
    bool Accept(int) override {
      text_->clear();
      return true;
    }
    void Write(std::string_view chunk) override {
      // A limit of 0 means unlimited; otherwise only what fits is kept: limit 10, text 8, chunk 5
      // appends 2 bytes. The min keeps the subtraction from wrapping.
      if (limit_ != 0) chunk = chunk.substr(0, limit_ - std::min(limit_, text_->size()));
      text_->append(chunk);
    }

   private:
    std::string* text_;
    size_t limit_;
  };
  // Gives the sink a place to write when the caller wants no text.
  std::string ignored;
  TextSink sink(response_text != nullptr ? response_text : &ignored, response_limit);
  Request request;
  request.method = "POST";
  request.target = target;
  request.headers = headers;
  request.body = body;
  request.has_body = true;
  request.options = options;
  return Send(request, &sink, status);
}

}  // namespace platform::inet
