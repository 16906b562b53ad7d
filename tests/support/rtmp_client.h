// A small RTMP client for tests of a streaming server on 127.0.0.1: the plain handshake,
// connect to an application, createStream, then publish a stream and send audio and video
// messages of a given size, or play a stream, so the server's byte counters and clients move.
// The payloads are not real media (the server relays them as they come); the connection stays
// open, and the stream published or played, until the client is destroyed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace testing_support {

class RtmpClient {
 public:
  enum class Role { kPublish, kPlay };

  // Connects to 127.0.0.1:port and publishes or plays `stream` in `application`; throws with
  // the reason when the server does not confirm it within a few seconds.
  RtmpClient(int port, const std::string& application, Role role, const std::string& stream);
  ~RtmpClient();
  RtmpClient(const RtmpClient&) = delete;
  RtmpClient& operator=(const RtmpClient&) = delete;

  // Sends `count` audio messages and `count` video messages of `size` bytes each (publishing).
  void SendMedia(int count, size_t size);
  // Reads what the server sent until `bytes` more bytes arrived; false after the limit.
  bool Receive(size_t bytes, int limit_ms);
  // All bytes sent on the connection so far (handshake included).
  size_t bytes_sent() const { return bytes_sent_; }

 private:
  void Send(const std::string& bytes);
  void SendMessage(int chunk_stream, int type, int message_stream, const std::string& payload);
  // Reads the server's answers until `done` holds for them; false after the limit or when the
  // server closed the connection.
  bool ReadUntil(const std::function<bool(const std::string&)>& done, int limit_ms);

  // The connection's descriptor, closed when the client goes (also when its constructor
  // throws).
  class Connection {
   public:
    explicit Connection(int port);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    int descriptor() const { return descriptor_; }

   private:
    int descriptor_ = -1;
  };

  Connection connection_;
  size_t bytes_sent_ = 0;
  unsigned timestamp_ = 0;
  std::string received_;
};

}  // namespace testing_support
