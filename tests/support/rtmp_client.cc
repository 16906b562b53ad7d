/*
 * Drives one RTMP session over a loopback TCP socket for tests. The constructor runs the whole
 * setup in order: handshake, set chunk size, connect, createStream, then publish or play. It
 * returns only after the server's Start status, and only then are SendMedia or Receive used. Each
 * outgoing message is one format 0 chunk built by SendMessage and written by Send, which counts
 * the bytes. Incoming bytes pile up in received_ through ReadUntil, which the constructor empties
 * once the session is confirmed.
 */
#include "support/rtmp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace testing_support {
namespace {

// The size of C1, S1, S2 and C2. C0 and S0 are one byte each, so the server's answer to C0 C1 is 1
// + 2 * 1536 = 3073 bytes.
constexpr size_t kHandshakeSize = 1536;
// The chunk size the client announces: every message of the tests fits one chunk.
constexpr unsigned kChunkSize = 4096;
constexpr int kSetChunkSize = 1;
constexpr int kAudio = 8;
constexpr int kVideo = 9;
constexpr int kCommand = 20;
// Chunk stream 2 is the protocol's own for control messages; commands and media take others.
// The message stream to publish or play on is the one createStream answers with, which is 1
// for the first stream of a connection.
constexpr int kControlChunkStream = 2;
constexpr int kCommandChunkStream = 3;
constexpr int kMediaChunkStream = 4;
constexpr int kStream = 1;

// Appends value big-endian in width bytes and drops higher bits: Put(b, 4096, 4) appends 00 00 10
// 00.
void Put(std::string& bytes, unsigned value, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xff);
}

// AMF0 values.
std::string AmfString(const std::string& text) {
  std::string bytes(1, '\x02');
  Put(bytes, static_cast<unsigned>(text.size()), 2);
  return bytes + text;
}
// AMF0 stores a number as its marker followed by the double's bit pattern, most significant byte
// first. memcpy takes the bits without a pointer cast.
std::string AmfNumber(double number) {
  uint64_t bits;
  std::memcpy(&bits, &number, sizeof bits);
  std::string bytes(1, '\x00');
  for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>((bits >> shift) & 0xff);
  return bytes;
}
std::string AmfNull() { return std::string(1, '\x05'); }
// Each key is written without a marker and each value as an AMF0 string. The trailing empty key
// and end marker 0x09 close the object.
std::string AmfObject(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string bytes(1, '\x03');
  for (const auto& [key, text] : members) {
    Put(bytes, static_cast<unsigned>(key.size()), 2);
    bytes += key + AmfString(text);
  }
  return bytes + std::string("\x00\x00\x09", 3);
}

}  // namespace

// On a failed connect the descriptor is closed here, because the destructor does not run for a
// constructor that throws.
RtmpClient::Connection::Connection(int port) {
  descriptor_ = socket(AF_INET, SOCK_STREAM, 0);
  if (descriptor_ < 0) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(descriptor_);
    throw std::runtime_error("cannot connect to the RTMP port " + std::to_string(port));
  }
}

RtmpClient::Connection::~Connection() { close(descriptor_); }

RtmpClient::RtmpClient(int port, const std::string& application, Role role, const std::string& stream)
    : connection_(port) {
  // The plain handshake: C0 and C1 (time and zeros), S0 S1 S2 back, C2 echoes S1.
  Send(std::string(1, '\x03') + std::string(kHandshakeSize, '\0'));
  if (!ReadUntil([](const std::string& got) { return got.size() >= 1 + 2 * kHandshakeSize; }, 5000)) {
    throw std::runtime_error("the server did not complete the RTMP handshake");
  }
  // S1 starts right after the one-byte S0, and echoing it as C2 completes the handshake. Dropping
  // all 3073 bytes leaves only chunk data in received_.
  Send(received_.substr(1, kHandshakeSize));
  received_.erase(0, 1 + 2 * kHandshakeSize);

  std::string chunk_size;
  Put(chunk_size, kChunkSize, 4);
  SendMessage(kControlChunkStream, kSetChunkSize, 0, chunk_size);
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/" + application;
  SendMessage(kCommandChunkStream, kCommand, 0,
              AmfString("connect") + AmfNumber(1) +
                  AmfObject({{"app", application}, {"type", "nonprivate"}, {"flashVer", "FMLE/3.0"}, {"tcUrl", url}}));
  SendMessage(kCommandChunkStream, kCommand, 0, AmfString("createStream") + AmfNumber(2) + AmfNull());
  const bool publish = role == Role::kPublish;
  // Sent without waiting for the createStream answer. Publish adds the publishing type live; play
  // takes only the stream name.
  SendMessage(kCommandChunkStream, kCommand, kStream,
              publish ? AmfString("publish") + AmfNumber(0) + AmfNull() + AmfString(stream) + AmfString("live")
                      : AmfString("play") + AmfNumber(0) + AmfNull() + AmfString(stream));
  const std::string confirmation = publish ? "NetStream.Publish.Start" : "NetStream.Play.Start";
  auto confirmed = [&](const std::string& got) { return got.find(confirmation) != std::string::npos; };
  if (!ReadUntil(confirmed, 5000)) {
    throw std::runtime_error("the server did not confirm " + confirmation + " of " + stream);
  }
  received_.clear();
}

RtmpClient::~RtmpClient() = default;

void RtmpClient::SendMedia(int count, size_t size) {
  // First bytes: MP3 audio (44 kHz, 16 bit, stereo) and a key frame of Sorenson H.263 video,
  // kinds the server passes on without looking for codec headers.
  for (int n = 0; n < count; ++n) {
    // Each audio and video pair carries the same timestamp, 40 ms after the previous pair's. The
    // setup messages went out with 0.
    timestamp_ += 40;
    SendMessage(kMediaChunkStream, kAudio, kStream, "\x2f" + std::string(size - 1, 'a'));
    SendMessage(kMediaChunkStream + 1, kVideo, kStream, "\x12" + std::string(size - 1, 'v'));
  }
}

bool RtmpClient::Receive(size_t bytes, int limit_ms) {
  // The target is relative to what is buffered now, and received_ is never trimmed after setup.
  // Two Receive(100, ...) calls therefore wait for 100 and then 200 bytes in all.
  const size_t wanted = received_.size() + bytes;
  return ReadUntil([wanted](const std::string& got) { return got.size() >= wanted; }, limit_ms);
}

void RtmpClient::Send(const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    // With MSG_NOSIGNAL a closed peer fails the send instead of raising SIGPIPE in the test
    // process. Partial sends continue from at.
    ssize_t sent = send(connection_.descriptor(), bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (sent <= 0) throw std::runtime_error("the RTMP server closed the connection");
    at += static_cast<size_t>(sent);
  }
  bytes_sent_ += bytes.size();
}

void RtmpClient::SendMessage(int chunk_stream, int type, int message_stream, const std::string& payload) {
  // Only single format 0 chunks are written, with no continuation chunks, so each message must fit
  // kChunkSize.
  if (payload.size() > kChunkSize) throw std::invalid_argument("an RTMP message larger than a chunk");
  // A chunk of format 0: the whole message header (timestamp, length, type, stream id in
  // little-endian order).
  std::string bytes(1, static_cast<char>(chunk_stream));
  // The basic header byte is the chunk stream id with format bits 0, which holds for ids 2 to 5.
  Put(bytes, timestamp_, 3);
  Put(bytes, static_cast<unsigned>(payload.size()), 3);
  bytes += static_cast<char>(type);
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((message_stream >> shift) & 0xff);
  Send(bytes + payload);
}

// The deadline is fixed once, so several partial reads cannot stretch the limit. The predicate is
// checked first, so buffered data can satisfy it with no wait.
bool RtmpClient::ReadUntil(const std::function<bool(const std::string&)>& done, int limit_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done(received_)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{connection_.descriptor(), POLLIN, 0};
    // Both a timeout (0) and a poll error (-1) end the wait with false.
    if (poll(&entry, 1, static_cast<int>(left.count())) != 1) return false;
    char buffer[8192];
    ssize_t got = recv(connection_.descriptor(), buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    received_.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

}  // namespace testing_support
