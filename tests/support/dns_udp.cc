/*
 * Builds and reads DNS messages in wire format and plays a loopback upstream server. DnsQuery
 * encodes one question, AskDns sends it from a fresh UDP socket and waits for one reply, and
 * DnsResponseCode reads that reply's code. DnsResponder binds an OS-chosen port and answers on its
 * own thread, which polls in 50 ms steps so the destructor's stop flag is seen. The responder
 * counts each complete question it receives.
 */
#include "support/dns_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {
namespace {

// The header is an id, a flags word and four 16-bit counts.
constexpr size_t kHeaderSize = 12;

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// Network byte order, high byte first: 0x0100 becomes 0x01, 0x00.
void Put16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value >> 8));
  bytes.push_back(static_cast<uint8_t>(value & 0xff));
}

// Where the question section of a message ends (after its name, type and class); 0 when the
// message holds no whole question.
size_t QuestionEnd(const std::vector<uint8_t>& message) {
  // Each label starts with its length byte. For "a.b", the walk goes 12 → 14 → 16 and stops at the
  // zero byte; adding 1 + 4 skips that byte, the type and the class, giving 21.
  size_t at = kHeaderSize;
  while (at < message.size() && message[at] != 0) at += message[at] + 1u;
  at += 1 + 4;
  return at <= message.size() ? at : 0;
}

// Waits up to the limit until the socket can be read.
bool Readable(int socket_fd, int limit_ms) {
  pollfd entry{socket_fd, POLLIN, 0};
  return poll(&entry, 1, limit_ms) == 1;
}

}  // namespace

std::vector<uint8_t> DnsQuery(uint16_t id, const std::string& name, uint16_t type) {
  std::vector<uint8_t> query;
  Put16(query, id);
  Put16(query, 0x0100);  // recursion desired
  for (uint16_t count : {1, 0, 0, 0}) Put16(query, count);
  size_t start = 0;
  // The `<=` makes the loop also write the label after the last dot.
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    query.push_back(static_cast<uint8_t>(dot - start));
    query.insert(query.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
    start = dot + 1;
  }
  query.push_back(0);
  Put16(query, type);
  Put16(query, 1);  // class IN
  return query;
}

std::optional<int> DnsResponseCode(const std::vector<uint8_t>& answer) {
  // Bit 0x80 of byte 2 marks a response; a message without it is still a query.
  if (answer.size() < kHeaderSize || (answer[2] & 0x80) == 0) return std::nullopt;
  return answer[3] & 0x0f;
}

std::optional<std::vector<uint8_t>> AskDns(int port, const std::vector<uint8_t>& query, int limit_ms) {
  int socket_fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (socket_fd < 0) return std::nullopt;
  sockaddr_in server = Loopback(port);
  std::optional<std::vector<uint8_t>> answer;
  if (sendto(socket_fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&server),
             sizeof server) == static_cast<ssize_t>(query.size()) &&
      Readable(socket_fd, limit_ms)) {
    // 65535 bytes holds any UDP payload, so a reply is never cut short.
    std::vector<uint8_t> bytes(65535);
    ssize_t size = recv(socket_fd, bytes.data(), bytes.size(), 0);
    if (size > 0) {
      bytes.resize(static_cast<size_t>(size));
      answer = std::move(bytes);
    }
  }
  close(socket_fd);
  return answer;
}

DnsResponder::DnsResponder() {
  socket_ = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  // Binding port 0 lets the kernel pick a free port, and getsockname reads that port back.
  if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (socket_ >= 0) close(socket_);
    throw std::runtime_error("the DNS responder cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // The thread starts only after the socket and port_ are ready.
  thread_ = std::thread([this] { Serve(); });
}

DnsResponder::~DnsResponder() {
  // Serve polls in 50 ms steps, so join waits about one step.
  stop_ = true;
  thread_.join();
  close(socket_);
}

void DnsResponder::Serve() {
  std::vector<uint8_t> message(65535);
  while (!stop_) {
    if (!Readable(socket_, 50)) continue;
    sockaddr_in peer{};
    socklen_t peer_size = sizeof peer;
    ssize_t size = recvfrom(socket_, message.data(), message.size(), 0,
                            reinterpret_cast<sockaddr*>(&peer), &peer_size);
    if (size < static_cast<ssize_t>(kHeaderSize)) continue;
    std::vector<uint8_t> query(message.begin(), message.begin() + size);
    size_t question_end = QuestionEnd(query);
    if (question_end == 0) continue;
    ++questions_;
    // The type is the two bytes just before the class. A zero high byte with a low byte of 1 means
    // an address question.
    bool address_question = query[question_end - 4] == 0 && query[question_end - 3] == kDnsTypeA;
    // The header and the question again, flags: a response, authoritative, recursion desired
    // and available; then for an address question one record pointing at the question's name.
    std::vector<uint8_t> answer(query.begin(), query.begin() + static_cast<long>(question_end));
    // 0x85 sets response, authoritative and recursion desired; 0x80 sets recursion available with
    // response code 0.
    answer[2] = 0x85;
    answer[3] = 0x80;
    // All counts are cleared, then the question count is set to 1.
    for (size_t at = 4; at < kHeaderSize; ++at) answer[at] = 0;
    answer[5] = 1;
    if (address_question) {
      answer[7] = 1;
      // 0xc0 0x0c points back to the name at offset 12. Then come type 1, class 1, a TTL of 60, a
      // length of 4 and the address 192.0.2.1.
      for (uint8_t byte : {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, 1}) answer.push_back(byte);
    }
    sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), peer_size);
  }
}

}  // namespace testing_support
