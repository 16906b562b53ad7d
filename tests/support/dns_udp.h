// DNS over UDP on 127.0.0.1 for tests of a DNS server: a client that asks one question and a
// responder that plays the upstream server, answering every question for an address with
// 192.0.2.1 (a documentation address) and every other question with no records.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

inline constexpr uint16_t kDnsTypeA = 1;

// A query for `name` (dots between labels, no trailing dot) and `type`, recursion desired.
std::vector<uint8_t> DnsQuery(uint16_t id, const std::string& name, uint16_t type);

// The response code (the low four bits of the flags) of an answer; nothing when it is no answer.
std::optional<int> DnsResponseCode(const std::vector<uint8_t>& answer);

// Sends the query to 127.0.0.1:port and waits up to the limit for the answer.
std::optional<std::vector<uint8_t>> AskDns(int port, const std::vector<uint8_t>& query, int limit_ms);

// The upstream server on a free UDP port of 127.0.0.1, answering on a thread of its own until
// it is destroyed.
class DnsResponder {
 public:
  DnsResponder();
  ~DnsResponder();
  DnsResponder(const DnsResponder&) = delete;
  DnsResponder& operator=(const DnsResponder&) = delete;

  int port() const { return port_; }
  int questions() const { return questions_; }

 private:
  void Serve();

  int socket_ = -1;
  int port_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> questions_{0};
  std::thread thread_;
};

}  // namespace testing_support
