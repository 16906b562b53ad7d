// The HTTP transport component against real servers on 127.0.0.1.
#include "feedprobe/transport/http_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <thread>

#include "feedprobe/transport/com_server.h"
#include "feedprobe/transport/monitor_transport.h"
#include "platform/com/memory_stream.h"
#include "platform/com/type_info.h"
#include "platform/inet/transfer_cancellation.h"
#include "platform/os/paths.h"
#include "platform/support/message_catalogue.h"
#include "support/program_folder.h"
#include "support/redirect_servers.h"
#include "support/test_certificates.h"
#include "support/test_server.h"

namespace feedprobe {
namespace {

using platform::BString;
using platform::ComPtr;
using platform::Variant;
using testing::HasSubstr;
using testing::Not;
using testing_support::TestServer;

// Fixture with one fresh transport per test, created and initialised in SetUp and shut down in
// TearDown, plus helpers that wrap connect, read and getLastError.
class TransportTest : public testing::Test {
 protected:
  void SetUp() override {
    // The configuration file and its section are named after this test program's file name.
    type_ = platform::FileNameOf(platform::ModulePath());
    platform::ProcessCatalogue().AddFile(std::string(FEEDPROBE_STAGE_DIR) +
                                         "/dat/vk_mon_xml_msgs");
    // Starts each test from an empty section, so keys written by an earlier test do not carry
    // over.
    WriteConfig("");
    ASSERT_EQ(CreateHttpTransport(nullptr, IID_IMonitorTransport, transport_.out_void()),
              platform::S_OK);
    ASSERT_EQ(transport_->initialize(0), platform::S_OK);
  }
  void TearDown() override {
    // Guarded because an ASSERT in SetUp may have stopped before the transport existed.
    if (transport_) transport_->shutdown(0);
  }
  // The monitor section of this test program's configuration file.
  void WriteConfig(const std::string& keys) {
    folder_.WriteMonitorConfig(type_ + ".ini", "[" + type_ + "]\n" + keys);
  }

  OLE_HANDLE Connect(int port, const std::string& user = "", const std::string& password = "",
                     int32_t flags = mtf_default) {
    // Uses EXPECT, not ASSERT, so a failed connect still returns its handle 0, and a later Read on
    // that handle fails with E_POINTER, shown as "E_FAIL".
    OLE_HANDLE handle = 0;
    BString host("127.0.0.1"), user_name(user), secret(password);
    EXPECT_EQ(transport_->connect(host.get(), port, user_name.get(), secret.get(), flags, &handle),
              platform::S_OK);
    return handle;
  }
  // GET into a new stream; the body, or the failure as "E_FAIL".
  std::string Read(OLE_HANDLE handle, const std::string& target, platform::HRESULT* hr = nullptr) {
    // A fresh memory stream per call, so the returned text is this request's body alone.
    ComPtr<platform::IStream> stream = ComPtr<platform::IStream>::Adopt(platform::CreateMemoryStream());
    Variant destination;
    destination.SetUnknown(stream.get());
    BString url(target);
    int32_t bytes = -1;
    platform::HRESULT result = transport_->read(handle, url.get(), destination.get(), &bytes);
    if (hr) *hr = result;
    if (platform::FAILED(result)) return "E_FAIL";
    // The byte count reported by read must equal what reached the stream.
    EXPECT_EQ(static_cast<size_t>(bytes), platform::MemoryStreamContent(stream.get())->size());
    return *platform::MemoryStreamContent(stream.get());
  }
  std::pair<int32_t, std::string> LastError() {
    int32_t code = -1;
    BString message;
    // The handle is 0 because the record belongs to the calling thread, not to a connection.
    EXPECT_EQ(transport_->getLastError(0, &code, message.out()), platform::S_OK);
    return {code, message.Utf8()};
  }

  testing_support::ProgramFolder folder_;
  std::string type_;
  ComPtr<IMonitorTransport> transport_;
};

TEST_F(TransportTest, ReadsDocumentsOverOneKeptAliveConnection) {
  // Large enough to pass through StreamSink in 74 pieces of up to 4095 bytes.
  std::string big(300000, 'x');
  TestServer server;
  server.Reply("/list", 200, "<list/>").Reply("/big", 200, big);
  server.Start();
  OLE_HANDLE handle = Connect(server.port());
  EXPECT_EQ(Read(handle, "/list"), "<list/>");
  EXPECT_EQ(Read(handle, "/big"), big);
  // A null byte count still writes the body.
  ComPtr<platform::IStream> stream = ComPtr<platform::IStream>::Adopt(platform::CreateMemoryStream());
  Variant destination;
  destination.SetUnknown(stream.get());
  BString url("/list");
  EXPECT_EQ(transport_->read(handle, url.get(), destination.get(), nullptr), platform::S_OK);
  EXPECT_EQ(*platform::MemoryStreamContent(stream.get()), "<list/>");
  // After successful reads the thread's record is cleared: code 0 and an empty message, not the
  // "No registered errors" text of a thread that never recorded anything.
  EXPECT_EQ(LastError(), std::make_pair(0, std::string()));
  // Three requests over one TCP connection show that the connection is kept alive between reads.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(transport_->disconnect(handle), platform::S_OK);
  // A second disconnect of the same handle still returns S_OK.
  EXPECT_EQ(transport_->disconnect(handle), platform::S_OK);
}

TEST_F(TransportTest, StatusFailureNamesStatusAndUserButNeverThePassword) {
  TestServer server;
  server.Reply("/gone", 404, "<html>missing</html>");
  server.Start();
  struct Case {
    const char* user;
    const char* expected_user_part;
  } cases[] = {{"admin", "admin:<password>@127.0.0.1"}, {"", "for 127.0.0.1"}};
  for (const Case& c : cases) {
    OLE_HANDLE handle = Connect(server.port(), c.user, "s3cret-pw");
    platform::HRESULT hr = platform::S_OK;
    EXPECT_EQ(Read(handle, "/gone", &hr), "E_FAIL");
    EXPECT_EQ(hr, platform::E_FAIL);
    auto [status, text] = LastError();
    EXPECT_EQ(status, 6);
    EXPECT_THAT(text, HasSubstr("404 Not Found"));
    EXPECT_THAT(text, HasSubstr(c.expected_user_part));
    EXPECT_THAT(text, HasSubstr("/gone"));
    // The password given to connect appears nowhere in the text.
    EXPECT_THAT(text, Not(HasSubstr("s3cret-pw")));
    transport_->disconnect(handle);
  }
}

TEST_F(TransportTest, ConnectFailureIsRecordedWithTheHostAndPort) {
  TestServer server;
  server.Start();
  int port = server.port();
  // Stopping the server leaves behind a port that refuses connections.
  server.Stop();
  // connect still succeeds. The refusal shows up at the first send, filed as code 6 with host:port
  // and the library's text.
  OLE_HANDLE handle = Connect(port);
  EXPECT_EQ(Read(handle, "/list"), "E_FAIL");
  auto [status, text] = LastError();
  EXPECT_EQ(status, 6);
  EXPECT_THAT(text, HasSubstr("127.0.0.1:" + std::to_string(port)));
  EXPECT_THAT(text, HasSubstr("Couldn't connect to server"));
}

TEST_F(TransportTest, WritePostsXmlAndRepeatsARefusedPostAsGet) {
  TestServer server;
  server.Post("/control", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("OK", "text/plain");
  });
  server.Post("/get-only", [](const httplib::Request&, httplib::Response& response) {
    response.status = 405;
  });
  server.Get("/get-only", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("got it", "text/plain");
  });
  server.Post("/long", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(5000, 'r'), "text/plain");
  });
  server.Start();
  OLE_HANDLE handle = Connect(server.port());

  // Writes one document and, on success, checks the byte count and copies out the answer text.
  auto write = [&](const std::string& target, const std::string& body, std::string* reply) {
    Variant source, response;
    source.SetString(body);
    BString url(target);
    int32_t written = -1;
    platform::HRESULT hr = transport_->write(handle, url.get(), source.get(), response.get(), &written);
    if (platform::SUCCEEDED(hr)) {
      EXPECT_EQ(written, static_cast<int32_t>(body.size()));
      *reply = platform::BstrToUtf8(response.value().bstrVal);
    }
    return hr;
  };
  std::string reply;
  // The ä makes the body longer in UTF-8 bytes than in characters, and written must match the byte
  // length.
  ASSERT_EQ(write("/control", "<login a=\"ä\"/>", &reply), platform::S_OK);
  EXPECT_EQ(reply, "OK");
  ASSERT_EQ(write("/long", "<x/>", &reply), platform::S_OK);
  // A 5000-byte answer is cut to the 4095 bytes the transport keeps.
  EXPECT_EQ(reply, std::string(4095, 'r'));
  // Last: the test server leaves a GET body unread on the connection.
  ASSERT_EQ(write("/get-only", "<x/>", &reply), platform::S_OK);
  // The 405 answer to the POST is followed by a GET on the same target, and the GET's answer is
  // returned.
  EXPECT_EQ(reply, "got it");

  // Received in order: the /control POST, the /long POST, the refused /get-only POST and its GET
  // retry.
  std::vector<testing_support::ReceivedRequest> received = server.received();
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(received[0].body, "<login a=\"ä\"/>");
  EXPECT_EQ(received[0].content_type, "application/xml");
  EXPECT_EQ(received[2].method, "POST");
  EXPECT_EQ(received[2].body, "<x/>");
  EXPECT_EQ(received[3].method, "GET");
  // The retry keeps the body and its XML content type even though it is a GET.
  EXPECT_EQ(received[3].content_type, "application/xml");
  transport_->disconnect(handle);
}

TEST_F(TransportTest, BadArgumentsSendNothing) {
  TestServer server;
  server.Reply("/list", 200, "<list/>");
  server.Start();
  OLE_HANDLE handle = Connect(server.port());
  BString url("/list");
  Variant text, empty, not_a_stream;
  text.SetString("<x/>");
  // The transport itself is an IUnknown that offers no IStream.
  not_a_stream.SetUnknown(transport_.get());
  // A null destination and handle 0 both give E_POINTER. A destination that is text, or an object
  // without IStream, gives E_INVALIDARG.
  EXPECT_EQ(transport_->read(handle, url.get(), nullptr, nullptr), platform::E_POINTER);
  EXPECT_EQ(transport_->read(0, url.get(), empty.get(), nullptr), platform::E_POINTER);
  EXPECT_EQ(transport_->read(handle, url.get(), text.get(), nullptr), platform::E_INVALIDARG);
  EXPECT_EQ(transport_->read(handle, url.get(), not_a_stream.get(), nullptr),
            platform::E_INVALIDARG);
  EXPECT_EQ(transport_->write(handle, url.get(), nullptr, empty.get(), nullptr),
            platform::E_POINTER);
  EXPECT_EQ(transport_->write(0, url.get(), text.get(), empty.get(), nullptr), platform::E_POINTER);
  // For write, an empty source VARIANT is not a BSTR, so it is E_INVALIDARG.
  EXPECT_EQ(transport_->write(handle, url.get(), empty.get(), empty.get(), nullptr),
            platform::E_INVALIDARG);
  BString host("127.0.0.1");
  // A null handle pointer is refused before any connection is made.
  EXPECT_EQ(transport_->connect(host.get(), server.port(), nullptr, nullptr, 0, nullptr),
            platform::E_POINTER);
  // No rejected call reaches the server.
  EXPECT_EQ(server.requests(), 0);
}

TEST_F(TransportTest, FailureRecordsArePerThread) {
  TestServer server;
  server.Reply("/ok", 200, "<ok/>").Reply("/missing", 404, "no");
  server.Start();
  std::string fresh_text;
  int32_t fresh_code = -1;
  // A thread that has never run a request gets code 0 and the default text.
  std::thread([&] { std::tie(fresh_code, fresh_text) = LastError(); }).join();
  EXPECT_EQ(fresh_code, 0);
  EXPECT_EQ(fresh_text, "No registered errors");

  // Eight threads share one transport, each with its own connection; odd-numbered threads always
  // hit /missing and even-numbered ones /ok.
  std::vector<std::pair<int32_t, std::string>> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      OLE_HANDLE handle = Connect(server.port());
      for (int round = 0; round < 5; ++round) Read(handle, i % 2 ? "/missing" : "/ok");
      seen[i] = LastError();
      transport_->disconnect(handle);
    });
  }
  for (std::thread& t : threads) t.join();
  // Each thread sees only its own outcome. Odd threads keep the 404, and even threads have a
  // cleared record although other threads were failing at the same time.
  for (int i = 0; i < 8; ++i) {
    if (i % 2) {
      EXPECT_EQ(seen[i].first, 6);
      EXPECT_THAT(seen[i].second, HasSubstr("404"));
    } else {
      EXPECT_EQ(seen[i], std::make_pair(0, std::string()));
    }
  }
}

TEST_F(TransportTest, AuthenticatesWithTheConnectionsCredentials) {
  for (bool digest : {false, true}) {
    TestServer server;
    // The password holds a double quote, which the credentials must carry intact under both Basic
    // and Digest.
    if (digest) server.RequireDigest("monitor", "pa\"ss");
    else server.RequireBasic("monitor", "pa\"ss");
    server.Reply("/status", 200, "<status/>");
    server.Start();
    OLE_HANDLE good = Connect(server.port(), "monitor", "pa\"ss");
    EXPECT_EQ(Read(good, "/status"), "<status/>") << digest;
    // The same user with a wrong password gets 401, filed as a status failure.
    OLE_HANDLE bad = Connect(server.port(), "monitor", "wrong");
    EXPECT_EQ(Read(bad, "/status"), "E_FAIL");
    EXPECT_THAT(LastError().second, HasSubstr("401"));
    transport_->disconnect(good);
    transport_->disconnect(bad);
  }
}

TEST_F(TransportTest, AbortedStalledTransferFailsPromptly) {
  TestServer server;
  server.Stall("/stall");
  server.Start();
  // The token is bound to the sampler thread by its scope, so cancelling it from this thread
  // aborts that thread's transfer.
  auto token = std::make_shared<platform::inet::TransferCancellationToken>();
  platform::HRESULT hr = platform::S_OK;
  std::string text;
  std::thread sampler([&] {
    platform::inet::TransferCancellationScope scope(token);
    OLE_HANDLE handle = Connect(server.port());
    Read(handle, "/stall", &hr);
    text = LastError().second;
    transport_->disconnect(handle);
  });
  // Cancel only once the server holds the request, so the abort hits a transfer already in
  // progress.
  ASSERT_TRUE(server.WaitForStalled(1, std::chrono::seconds(10)));
  auto started = std::chrono::steady_clock::now();
  token->Cancel();
  sampler.join();
  // The read must return soon after the cancel instead of waiting on the stalled server.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(hr, platform::E_FAIL);
  // The abort is filed as a send failure, with the send location in its text.
  EXPECT_THAT(text, HasSubstr("HttpSendRequest"));
  server.Release();
}

TEST_F(TransportTest, AggregationAndDispatch) {
  ComPtr<IMonitorTransport> refused;
  platform::IUnknown* outer = transport_.get();  // any object can stand as the outer one
  // With an outer object, asking for IMonitorTransport is refused.
  EXPECT_EQ(CreateHttpTransport(outer, IID_IMonitorTransport, refused.out_void()),
            platform::CLASS_E_NOAGGREGATION);
  ComPtr<platform::IUnknown> inner;
  // Asking for IUnknown gives the inner object, whose QueryInterface then hands out the transport
  // interface.
  ASSERT_EQ(CreateHttpTransport(outer, platform::IID_IUnknown, inner.out_void()), platform::S_OK);
  ComPtr<IMonitorTransport> through_inner;
  ASSERT_EQ(inner->QueryInterface(IID_IMonitorTransport, through_inner.out_void()), platform::S_OK);
  // The live objects keep the module locked.
  EXPECT_EQ(CanUnloadNow(), platform::S_FALSE);

  TestServer server;
  server.Reply("/list", 200, "<list/>");
  server.Start();
  platform::OLECHAR* names[] = {const_cast<platform::OLECHAR*>(u"Connect")};
  platform::DISPID id = 0;
  ASSERT_EQ(transport_->GetIDsOfNames(platform::IID_NULL, names, 1, 0, &id), platform::S_OK);
  EXPECT_EQ(id, kDispidConnect);
  Variant args[5], result;
  args[4].SetString("127.0.0.1");  // automation passes arguments last first
  args[3].get()->vt = platform::VT_I4;
  args[3].get()->lVal = server.port();
  args[2].SetString("");
  args[1].SetString("");
  args[0].get()->vt = platform::VT_I4;
  VARIANT raw[5];
  // Shallow copies: the BSTRs stay owned by args, and raw is never cleared.
  for (int i = 0; i < 5; ++i) raw[i] = *args[i].get();
  platform::DISPPARAMS params{raw, nullptr, 5, 0};
  ASSERT_EQ(transport_->Invoke(kDispidConnect, platform::IID_NULL, 0, platform::DISPATCH_METHOD,
                               &params, result.get(), nullptr, nullptr),
            platform::S_OK);
  EXPECT_EQ(result.value().vt, platform::VT_I4);
  // The integer result is a working handle for the vtable methods.
  EXPECT_EQ(Read(static_cast<OLE_HANDLE>(result.value().lVal), "/list"), "<list/>");
  transport_->disconnect(static_cast<OLE_HANDLE>(result.value().lVal));
  // Only two of the five declared arguments, so the call is refused as a bad count.
  params.cArgs = 2;
  EXPECT_EQ(transport_->Invoke(kDispidConnect, platform::IID_NULL, 0, platform::DISPATCH_METHOD,
                               &params, nullptr, nullptr, nullptr),
            platform::DISP_E_BADPARAMCOUNT);
}

// Automation arguments, written in declared order and handed to Invoke last first.
class Arguments {
 public:
  // Each adder appends in declared order and returns *this so calls chain; Params reverses the
  // order at the end.
  Arguments& Int(int32_t value, platform::VARTYPE type = platform::VT_I4) {
    VARIANT v = Empty();
    v.vt = type;
    v.lVal = value;
    return Add(v);
  }
  Arguments& Text(const std::string& text) {
    VARIANT v = Empty();
    v.vt = platform::VT_BSTR;
    // The BString is kept in a list so its BSTR stays valid while more texts are added; the
    // VARIANT only borrows it.
    v.bstrVal = texts_.emplace_back(text).get();
    return Add(v);
  }
  Arguments& Value(const VARIANT& value) { return Add(value); }  // shared, not copied
  // By-reference arguments point at caller storage that the callee can write, which is how scripts
  // pass out parameters and the stream.
  Arguments& Ref(VARIANT* value) {
    VARIANT v = Empty();
    v.vt = platform::VT_BYREF | platform::VT_VARIANT;
    v.pvarVal = value;
    return Add(v);
  }
  Arguments& IntRef(int32_t* value) {
    VARIANT v = Empty();
    v.vt = platform::VT_BYREF | platform::VT_I4;
    v.plVal = value;
    return Add(v);
  }
  Arguments& TextRef(BSTR* value) {
    VARIANT v = Empty();
    v.vt = platform::VT_BYREF | platform::VT_BSTR;
    v.pbstrVal = value;
    return Add(v);
  }
  platform::DISPPARAMS Params() {
    // rgvarg holds the last argument first, so declared (handle, url, stream) is passed as
    // (stream, url, handle). The returned DISPPARAMS points into reversed_ and stays valid while
    // this object lives and Params is not called again.
    reversed_.assign(declared_.rbegin(), declared_.rend());
    return {reversed_.data(), nullptr, static_cast<uint32_t>(reversed_.size()), 0};
  }

 private:
  static VARIANT Empty() {
    VARIANT v;
    platform::VariantInit(&v);
    return v;
  }
  Arguments& Add(const VARIANT& v) {
    declared_.push_back(v);
    return *this;
  }
  std::list<BString> texts_;
  std::vector<VARIANT> declared_, reversed_;
};

class DispatchTest : public TransportTest {
 protected:
  // Resolves one method name through the transport, as a script would before calling Invoke.
  platform::DISPID IdOf(const std::string& name) {
    std::u16string wide = platform::Utf8ToUtf16(name);
    platform::OLECHAR* names[] = {wide.data()};
    platform::DISPID id = 0;
    EXPECT_EQ(transport_->GetIDsOfNames(platform::IID_NULL, names, 1, 0, &id), platform::S_OK);
    return id;
  }
  platform::HRESULT Invoke(const std::string& method, Arguments& arguments,
                           VARIANT* result = nullptr, uint32_t* argument_error = nullptr) {
    // Params is taken on each call, after all the arguments have been added.
    platform::DISPPARAMS params = arguments.Params();
    return transport_->Invoke(IdOf(method), platform::IID_NULL, 0, platform::DISPATCH_METHOD,
                              &params, result, nullptr, argument_error);
  }
};

TEST_F(DispatchTest, EveryMethodIsCallableWithItsDeclaredArguments) {
  TestServer server;
  server.Reply("/list", 200, "<list/>").Reply("/gone", 404, "missing");
  server.Post("/control", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("got " + request.body, "text/plain");
  });
  server.Start();

  // Set by the connect step and read by later steps' argument lambdas, which run only when their
  // own step comes.
  OLE_HANDLE handle = 0;
  auto stream = ComPtr<platform::IStream>::Adopt(platform::CreateMemoryStream());
  Variant destination, source, response, code_holder, message_holder;
  destination.SetUnknown(stream.get());
  source.SetString("<login/>");
  int32_t code = -1;
  BString message;
  struct Step {
    const char* method;
    std::function<void(Arguments&)> arguments;  // in declared order
    platform::HRESULT expected;
    std::function<void(const VARIANT& result)> check;
  };
  auto returns = [](int32_t value) {
    return [value](const VARIANT& result) {
      EXPECT_EQ(result.vt, platform::VT_I4);
      EXPECT_EQ(result.lVal, value);
    };
  };
  auto returns_nothing = [](const VARIANT& result) { EXPECT_EQ(result.vt, platform::VT_EMPTY); };
  // The steps run in order on one connection. Void methods must leave the result empty, and the
  // others return an integer.
  const Step steps[] = {
      {"initialize", [](Arguments& a) { a.Int(0, platform::VT_UI4); }, platform::S_OK,
       returns_nothing},
      {"connect",
       [&](Arguments& a) { a.Text("127.0.0.1").Int(server.port()).Text("").Text("").Int(0); },
       platform::S_OK,
       [&](const VARIANT& result) {
         ASSERT_EQ(result.vt, platform::VT_I4);
         handle = static_cast<OLE_HANDLE>(result.lVal);
         EXPECT_NE(handle, 0u);
       }},
      // The destination stream by reference, as a script passes it, and by value.
      {"read", [&](Arguments& a) { a.Int(handle).Text("/list").Ref(destination.get()); },
       platform::S_OK, returns(7)},
      {"read", [&](Arguments& a) { a.Int(handle).Text("/list").Value(destination.value()); },
       platform::S_OK,
       [&](const VARIANT& result) {
         // Both forms append to the same stream, so after the second read it holds the document
         // twice.
         returns(7)(result);
         EXPECT_EQ(*platform::MemoryStreamContent(stream.get()), "<list/><list/>");
       }},
      {"write",
       [&](Arguments& a) {
         a.Int(handle).Text("/control").Ref(source.get()).Ref(response.get());
       },
       platform::S_OK,
       [&](const VARIANT& result) {
         // 8 is the byte length of "<login/>".
         returns(8)(result);
         ASSERT_EQ(response.value().vt, platform::VT_BSTR);
         EXPECT_EQ(platform::BstrToUtf8(response.value().bstrVal), "got <login/>");
       }},
      {"read", [&](Arguments& a) { a.Int(handle).Text("/gone").Ref(destination.get()); },
       platform::E_FAIL, [](const VARIANT&) {}},
      // Out parameters as their own types by reference, and in VARIANTs by reference.
      {"getLastError", [&](Arguments& a) { a.Int(handle).IntRef(&code).TextRef(message.out()); },
       platform::S_OK,
       [&](const VARIANT& result) {
         returns_nothing(result);
         EXPECT_EQ(code, 6);
         EXPECT_THAT(message.Utf8(), HasSubstr("404 Not Found"));
       }},
      {"getLastError",
       [&](Arguments& a) { a.Int(handle).Ref(code_holder.get()).Ref(message_holder.get()); },
       platform::S_OK,
       [&](const VARIANT&) {
         ASSERT_EQ(code_holder.value().vt, platform::VT_I4);
         EXPECT_EQ(code_holder.value().lVal, 6);
         ASSERT_EQ(message_holder.value().vt, platform::VT_BSTR);
         EXPECT_THAT(platform::BstrToUtf8(message_holder.value().bstrVal), HasSubstr("404"));
       }},
      {"disconnect", [&](Arguments& a) { a.Int(handle); }, platform::S_OK, returns_nothing},
      {"shutdown", [](Arguments& a) { a.Int(0, platform::VT_UI4); }, platform::S_OK,
       returns_nothing},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.method);
    Arguments arguments;
    step.arguments(arguments);
    Variant result;
    EXPECT_EQ(Invoke(step.method, arguments, result.get()), step.expected);
    step.check(result.value());
  }
  // Four requests: the two reads of /list, the POST to /control and the failed read of /gone.
  EXPECT_EQ(server.requests(), 4);
}

// argument_error is an index into the reversed rgvarg, so declared position p of n arguments is
// index n-1-p. The port, position 1 of 5, is 3; getLastError's code, position 1 of 3, is 1; its
// message, position 2 of 3, is 0; write's response, position 3 of 4, is 0.
TEST_F(DispatchTest, ArgumentsAreCheckedAgainstTheDeclaration) {
  Variant text, plain_result;
  text.SetString("<x/>");
  int32_t code = -1;
  struct Case {
    const char* what;
    const char* method;
    std::function<void(Arguments&)> arguments;  // in declared order
    platform::HRESULT expected;
    uint32_t argument_error;  // index in rgvarg, for a type mismatch
  };
  const Case cases[] = {
      {"the one argument getLastError used to take", "getLastError",
       [](Arguments& a) { a.Int(0); }, platform::DISP_E_BADPARAMCOUNT, 0},
      {"the retval passed as an argument", "connect",
       [&](Arguments& a) { a.Text("h").Int(1).Text("").Text("").Int(0).IntRef(&code); },
       platform::DISP_E_BADPARAMCOUNT, 0},
      {"no arguments", "initialize", [](Arguments&) {}, platform::DISP_E_BADPARAMCOUNT, 0},
      {"a port as text", "connect",
       [](Arguments& a) { a.Text("h").Text("80").Text("").Text("").Int(0); },
       platform::DISP_E_TYPEMISMATCH, 3},
      {"an out code by value", "getLastError",
       [&](Arguments& a) { a.Int(0).Int(0).Ref(plain_result.get()); },
       platform::DISP_E_TYPEMISMATCH, 1},
      {"an out message of another type", "getLastError",
       [&](Arguments& a) { a.Int(0).IntRef(&code).IntRef(&code); },
       platform::DISP_E_TYPEMISMATCH, 0},
      {"the response VARIANT by value", "write",
       [&](Arguments& a) { a.Int(1).Text("/x").Ref(text.get()).Value(plain_result.value()); },
       platform::DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arguments arguments;
    c.arguments(arguments);
    uint32_t argument_error = 99;
    EXPECT_EQ(Invoke(c.method, arguments, nullptr, &argument_error), c.expected);
    if (c.expected == platform::DISP_E_TYPEMISMATCH) {
      EXPECT_EQ(argument_error, c.argument_error);
    }
  }
  // A refused call leaves its out parameters alone.
  EXPECT_EQ(code, -1);
  EXPECT_EQ(plain_result.value().vt, platform::VT_EMPTY);

  // Named arguments come first in rgvarg, with their positions as ids.
  std::u16string method = u"getLastError", name = u"errmsg";
  platform::OLECHAR* names[] = {method.data(), name.data()};
  platform::DISPID ids[2] = {};
  ASSERT_EQ(transport_->GetIDsOfNames(platform::IID_NULL, names, 2, 0, ids), platform::S_OK);
  EXPECT_EQ(ids[0], kDispidGetLastError);
  EXPECT_EQ(ids[1], 2);
  BString message;
  Arguments arguments;
  arguments.Int(0).IntRef(&code).TextRef(message.out());  // errmsg, last, is rgvarg[0]
  platform::DISPPARAMS params = arguments.Params();
  params.rgdispidNamedArgs = &ids[1];
  params.cNamedArgs = 1;
  // errmsg is matched by its id, position 2, not by where it sits, and the call fills the same
  // values a plain getLastError returns.
  ASSERT_EQ(transport_->Invoke(ids[0], platform::IID_NULL, 0, platform::DISPATCH_METHOD, &params,
                               nullptr, nullptr, nullptr),
            platform::S_OK);
  EXPECT_EQ(std::make_pair(code, message.Utf8()), LastError());
}

TEST_F(DispatchTest, TypeInformationDescribesTheInterface) {
  uint32_t count = 0;
  ASSERT_EQ(transport_->GetTypeInfoCount(&count), platform::S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<platform::ITypeInfo> info;
  EXPECT_EQ(transport_->GetTypeInfo(1, 0, info.out()), platform::DISP_E_BADINDEX);
  EXPECT_FALSE(info);
  ASSERT_EQ(transport_->GetTypeInfo(0, 0, info.out()), platform::S_OK);
  ASSERT_TRUE(info);

  platform::TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), platform::S_OK);
  EXPECT_EQ(attributes->guid, IID_IMonitorTransport);
  EXPECT_EQ(attributes->typekind, platform::TKIND_DISPATCH);
  // One function description for each of the seven methods.
  EXPECT_EQ(attributes->cFuncs, 7);
  EXPECT_TRUE(attributes->wTypeFlags & platform::TYPEFLAG_FDUAL);
  EXPECT_TRUE(attributes->wTypeFlags & platform::TYPEFLAG_FOLEAUTOMATION);
  info->ReleaseTypeAttr(attributes);
  BString name, help;
  ASSERT_EQ(info->GetDocumentation(platform::MEMBERID_NIL, name.out(), help.out()),
            platform::S_OK);
  EXPECT_EQ(name.Utf8(), "IMonitorTransport");
  EXPECT_EQ(help.Utf8(), "IMonitorTransport Interface");

  using platform::VT_BSTR, platform::VT_BYREF, platform::VT_I4, platform::VT_UI4,
      platform::VT_VARIANT, platform::VT_VOID;
  struct Argument {
    std::string name;
    platform::VARTYPE type;
    uint16_t flags;
  };
  const uint16_t in = platform::PARAMFLAG_FIN, out = platform::PARAMFLAG_FOUT;
  struct Method {
    std::string name;
    platform::DISPID id;
    platform::VARTYPE result;  // the retval's type
    std::vector<Argument> arguments;
  } methods[] = {
      {"initialize", 1, VT_VOID, {{"reserved", VT_UI4, in}}},
      {"shutdown", 2, VT_VOID, {{"reserved", VT_UI4, in}}},
      {"connect", 3, VT_I4,
       {{"hostname", VT_BSTR, in}, {"port", VT_I4, in}, {"username", VT_BSTR, in},
        {"password", VT_BSTR, in}, {"flags", VT_I4, in}}},
      {"disconnect", 4, VT_VOID, {{"hConnect", VT_I4, in}}},
      {"read", 5, VT_I4,
       {{"hConnect", VT_I4, in}, {"url", VT_BSTR, in}, {"varDest", VT_VARIANT | VT_BYREF, in}}},
      {"write", 6, VT_I4,
       {{"hConnect", VT_I4, in}, {"url", VT_BSTR, in}, {"varSrc", VT_VARIANT | VT_BYREF, in},
        {"varRet", VT_VARIANT | VT_BYREF, out}}},
      {"getLastError", 7, VT_VOID,
       {{"hConnect", VT_I4, in}, {"errcode", VT_I4 | VT_BYREF, out},
        {"errmsg", VT_BSTR | VT_BYREF, out}}},
  };
  for (uint32_t index = 0; index < 7; ++index) {
    const Method& expected = methods[index];
    SCOPED_TRACE(expected.name);
    platform::FUNCDESC* function = nullptr;
    ASSERT_EQ(info->GetFuncDesc(index, &function), platform::S_OK);
    EXPECT_EQ(function->memid, expected.id);
    EXPECT_EQ(function->invkind, platform::INVOKE_FUNC);
    // Vtable offsets start after the 3 IUnknown and 4 IDispatch slots: on a 64-bit build
    // initialize sits at 7*8 = 56 and getLastError at 13*8 = 104.
    EXPECT_EQ(function->oVft, static_cast<int16_t>((7 + index) * sizeof(void*)));
    EXPECT_EQ(function->elemdescFunc.vt, expected.result);
    ASSERT_EQ(function->cParams, static_cast<int16_t>(expected.arguments.size()));
    for (size_t i = 0; i < expected.arguments.size(); ++i) {
      EXPECT_EQ(function->lprgelemdescParam[i].vt, expected.arguments[i].type) << i;
      EXPECT_EQ(function->lprgelemdescParam[i].wParamFlags, expected.arguments[i].flags) << i;
    }
    info->ReleaseFuncDesc(function);

    BSTR names[8] = {};
    uint32_t found = 0;
    ASSERT_EQ(info->GetNames(expected.id, names, 8, &found), platform::S_OK);
    // GetNames returns the method name followed by each argument's name.
    ASSERT_EQ(found, expected.arguments.size() + 1);
    std::vector<std::u16string> wide;
    for (uint32_t i = 0; i < found; ++i) {
      EXPECT_EQ(platform::BstrToUtf8(names[i]),
                i == 0 ? expected.name : expected.arguments[i - 1].name);
      wide.emplace_back(names[i]);
      platform::SysFreeString(names[i]);
    }
    ASSERT_EQ(info->GetDocumentation(expected.id, name.out(), help.out()), platform::S_OK);
    EXPECT_EQ(name.Utf8(), expected.name);
    EXPECT_EQ(help.Utf8(), "method " + expected.name);

    // Both name look-ups agree: the method's id, then its arguments' positions.
    std::vector<platform::OLECHAR*> name_pointers;
    for (std::u16string& w : wide) name_pointers.push_back(w.data());
    std::vector<platform::DISPID> from_type_info(found), from_dispatch(found);
    ASSERT_EQ(info->GetIDsOfNames(name_pointers.data(), found, from_type_info.data()),
              platform::S_OK);
    ASSERT_EQ(transport_->GetIDsOfNames(platform::IID_NULL, name_pointers.data(), found, 0,
                                        from_dispatch.data()),
              platform::S_OK);
    EXPECT_EQ(from_type_info, from_dispatch);
    EXPECT_EQ(from_dispatch[0], expected.id);
    // Argument names map to their zero-based declared positions.
    for (uint32_t i = 1; i < found; ++i) EXPECT_EQ(from_dispatch[i], static_cast<int32_t>(i - 1));

    // Invoke takes exactly the arguments the type information declares.
    std::vector<VARIANT> too_few(expected.arguments.size() - 1);
    for (VARIANT& v : too_few) platform::VariantInit(&v);
    platform::DISPPARAMS params{too_few.data(), nullptr, static_cast<uint32_t>(too_few.size()), 0};
    EXPECT_EQ(transport_->Invoke(expected.id, platform::IID_NULL, 0, platform::DISPATCH_METHOD,
                                 &params, nullptr, nullptr, nullptr),
              platform::DISP_E_BADPARAMCOUNT);
  }
  platform::FUNCDESC* beyond = nullptr;
  // Index 7 is past the last method.
  EXPECT_EQ(info->GetFuncDesc(7, &beyond), platform::TYPE_E_ELEMENTNOTFOUND);

  std::u16string unknown = u"reconnect", method = u"READ", argument = u"nope";
  platform::OLECHAR* names[] = {method.data(), argument.data()};
  platform::DISPID ids[2] = {};
  // Matching ignores case, so "READ" still finds the read method. The unknown argument name gets
  // MEMBERID_NIL and makes the whole call fail.
  EXPECT_EQ(info->GetIDsOfNames(names, 2, ids), platform::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], kDispidRead);
  EXPECT_EQ(ids[1], platform::MEMBERID_NIL);
  names[0] = unknown.data();
  // An unknown method name fails and leaves MEMBERID_NIL.
  EXPECT_EQ(transport_->GetIDsOfNames(platform::IID_NULL, names, 1, 0, ids),
            platform::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], platform::MEMBERID_NIL);
}

class HttpsTransportTest : public TransportTest {
 protected:
  testing_support::TestCertificates certificates_;
};

TEST_F(HttpsTransportTest, UnknownAuthorityIsAcceptedWrongNameAndDateAreNot) {
  // Only the test authority is trusted through the file; the other certificates depend on how the
  // transport retries.
  WriteConfig("CertificateAuthorityFile=" + certificates_.authority().certificate + "\n");
  struct Case {
    const testing_support::CertificateFiles* certificate;
    bool accepted;
    const char* text;
  } cases[] = {
      {&certificates_.server(), true, ""},
      {&certificates_.self_signed(), true, ""},
      {&certificates_.unknown_authority(), true, ""},
      {&certificates_.expired(), false, "SSL"},
      {&certificates_.wrong_name(), false, "SSL"},
  };
  // Self-signed and unknown-authority certificates pass because a send that fails on an unknown
  // authority is repeated with that check relaxed. An expired or misnamed certificate gets no such
  // retry and fails with an SSL text.
  for (const Case& c : cases) {
    TestServer server(testing_support::TlsServerSetup{c.certificate->certificate, c.certificate->key, ""});
    server.Reply("/status", 200, "<status/>");
    server.Start();
    OLE_HANDLE handle = Connect(server.port(), "", "", mtf_https_scheme);
    EXPECT_EQ(Read(handle, "/status"), c.accepted ? "<status/>" : "E_FAIL") << c.certificate->certificate;
    if (!c.accepted) {
      EXPECT_THAT(LastError().second, HasSubstr(c.text));
    }
    transport_->disconnect(handle);
  }
}

TEST_F(HttpsTransportTest, IgnoreInvalidCertificateAcceptsWrongNameAndDate) {
  // With this key set, an expired or misnamed certificate is accepted.
  WriteConfig("IgnoreInvalidCertificate=1\n");
  for (const auto* certificate : {&certificates_.expired(), &certificates_.wrong_name()}) {
    TestServer server(testing_support::TlsServerSetup{certificate->certificate, certificate->key, ""});
    server.Reply("/status", 200, "<status/>");
    server.Start();
    OLE_HANDLE handle = Connect(server.port(), "", "", mtf_https_scheme);
    EXPECT_EQ(Read(handle, "/status"), "<status/>");
    transport_->disconnect(handle);
  }
}

TEST_F(HttpsTransportTest, RedirectFromHttpsToHttpIsRefusedAndSaysWhy) {
  WriteConfig("CertificateAuthorityFile=" + certificates_.authority().certificate + "\n");
  testing_support::RedirectServers servers(testing_support::TlsServerSetup{
      certificates_.server().certificate, certificates_.server().key, ""});

  OLE_HANDLE secure = Connect(servers.tls.port(), "", "", mtf_https_scheme);
  // Following a redirect to plain HTTP is refused as a send failure. The text shows the redirect
  // target with both the user's password and the _password query value masked.
  EXPECT_EQ(Read(secure, "/to-plain"), "E_FAIL");
  auto [status, text] = LastError();
  EXPECT_EQ(status, 6);
  EXPECT_EQ(text, "Cannot reach 127.0.0.1:" + std::to_string(servers.tls.port()) +
                      ": Redirect from HTTPS to HTTP refused: the server redirected to "
                      "http://ann:<password>@" + servers.plain_doc() + "?_password=<password>. "
                      "(IHTTPTransportImpl::__doHttpRequest->HttpSendRequest)");
  // A posted document is not sent on in clear either, neither as POST nor as the GET retry.
  Variant source, response;
  source.SetString("<login password=\"S3cret\"/>");
  BString url("/to-plain");
  EXPECT_EQ(transport_->write(secure, url.get(), source.get(), response.get(), nullptr),
            platform::E_FAIL);
  EXPECT_THAT(LastError().second, HasSubstr("Redirect from HTTPS to HTTP refused"));
  // A count of 0 on the plain server shows that the document never went out in clear.
  EXPECT_EQ(servers.plain.requests(), 0);

  // Redirects to HTTPS are followed.
  EXPECT_EQ(Read(secure, "/to-tls"), "over tls");
  // A plain HTTP connection may also be redirected up to HTTPS.
  OLE_HANDLE clear = Connect(servers.http_origin.port());
  EXPECT_EQ(Read(clear, "/to-tls"), "over tls");
  transport_->disconnect(secure);
  transport_->disconnect(clear);
}

TEST_F(HttpsTransportTest, ClientCertificatesAreOfferedInTurn) {
  // The third setting makes the server require a client certificate signed by the test authority.
  TestServer server(testing_support::TlsServerSetup{certificates_.server().certificate,
                                                    certificates_.server().key,
                                                    certificates_.authority().certificate});
  server.Reply("/status", 200, "<status/>");
  server.Start();
  std::string trust = "CertificateAuthorityFile=" + certificates_.authority().certificate + "\n";

  // None configured: every retry offers nothing and the request fails.
  WriteConfig(trust);
  OLE_HANDLE handle = Connect(server.port(), "", "", mtf_https_scheme);
  // With no certificates configured, the offered entries are empty and the request still fails
  // with code 6.
  EXPECT_EQ(Read(handle, "/status"), "E_FAIL");
  EXPECT_EQ(LastError().first, 6);
  transport_->disconnect(handle);

  // An unusable first entry is passed over; the second one is accepted.
  WriteConfig(trust + "ClientCertificate1=" + certificates_.folder() + "/missing.crt\n" +
              "ClientCertificate2=" + certificates_.client().certificate + "\n" +
              "ClientCertificateKey2=" + certificates_.client().key + "\n");
  handle = Connect(server.port(), "", "", mtf_https_scheme);
  EXPECT_EQ(Read(handle, "/status"), "<status/>");
  transport_->disconnect(handle);
}

}  // namespace
}  // namespace feedprobe
