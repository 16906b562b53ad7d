// A small RTMP publisher for tests of a streaming server on 127.0.0.1: the plain handshake,
// connect to an application, createStream, publish a stream, then audio and video messages of
// a given size, so the server's byte counters and clients move. The payloads are not real
// media (the server relays them as they come); the connection stays open, and the stream
// published, until the publisher is destroyed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace testing_support {

class RtmpPublisher {
 public:
  // Connects to 127.0.0.1:port, publishes `stream` in `application`; throws with the reason
  // when the server does not confirm the publication within a few seconds.
  RtmpPublisher(int port, const std::string& application, const std::string& stream);
  ~RtmpPublisher();
  RtmpPublisher(const RtmpPublisher&) = delete;
  RtmpPublisher& operator=(const RtmpPublisher&) = delete;

  // Sends `count` audio messages and `count` video messages of `size` bytes each.
  void SendMedia(int count, size_t size);
  // All bytes sent on the connection so far (handshake included).
  size_t bytes_sent() const { return bytes_sent_; }

 private:
  void Send(const std::string& bytes);
  void SendMessage(int chunk_stream, int type, int message_stream, const std::string& payload);
  // Reads the server's answers until `done` holds for them; false after the limit or when the
  // server closed the connection.
  bool ReadUntil(const std::function<bool(const std::string&)>& done, int limit_ms);

  // The connection's descriptor, closed when the publisher goes (also when its constructor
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
