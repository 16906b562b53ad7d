/*
 * Tests the platform's COM layer on this system: an in-memory IStream and a Variant holding it,
 * the file-backed registry store, registry scripts, and the runtime's apartments and class lookup.
 * The store tests check that names are matched without regard to case, that a failing Update
 * writes nothing and that two processes updating one file lose nothing. The script test registers
 * and then unregisters one class and checks which keys survive. Each registry test works in its
 * own temporary folder, removed afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/com/memory_stream.h"
#include "platform/com/registry_script.h"
#include "platform/com/registry_store.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"

namespace platform {
namespace {

TEST(MemoryStream, WriteSeekReadAndSize) {
  ComPtr<IStream> stream = ComPtr<IStream>::Adopt(CreateMemoryStream());
  ULONG written = 0;
  ASSERT_EQ(stream->Write("hello world", 11, &written), S_OK);
  EXPECT_EQ(written, 11u);
  uint64_t position = 0;
  ASSERT_EQ(stream->Seek(6, STREAM_SEEK_SET, &position), S_OK);
  char buffer[16] = {};
  ULONG read = 0;
  // Sixteen bytes are asked for but only five remain after offset 6, so Read returns S_FALSE with
  // read set to 5.
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_FALSE);
  EXPECT_EQ(std::string(buffer, read), "world");
  // Seeking to the end reports the stream's size, 11.
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position, 11u);
  EXPECT_EQ(*MemoryStreamContent(stream.get()), "hello world");

  Variant holder;
  // The Variant holds the stream as VT_UNKNOWN; asking it for IStream succeeds and for
  // IClassFactory fails with E_NOINTERFACE.
  holder.SetUnknown(stream.get());
  EXPECT_EQ(holder.value().vt, VT_UNKNOWN);
  ComPtr<IStream> again;
  EXPECT_EQ(holder.value().punkVal->QueryInterface(IID_IStream, again.out_void()), S_OK);
  ComPtr<IClassFactory> not_a_factory;
  EXPECT_EQ(holder.value().punkVal->QueryInterface(IID_IClassFactory, not_a_factory.out_void()),
            E_NOINTERFACE);
}

class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer.
    dir_ = (std::filesystem::temp_directory_path() / "feedprobe-reg-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(RegistryTest, StoreRoundTripsThroughItsFile) {
  // The sub folder does not exist yet; the Update below still succeeds and the value reads back.
  RegistryStore store(dir_ + "/sub/registry");
  ASSERT_EQ(store.Update([](RegistryData& data) {
    // The default value carries quotes and backslashes, which must come back unchanged from the
    // file.
    data.SetString("CLSID\\{X}\\InprocServer32", "", "lib \"quoted\" \\ back.so");
    data.SetString("CLSID\\{X}\\InprocServer32", "ThreadingModel", "Apartment");
    data.SetDword("CLSID\\{X}\\InprocServer32", "RefCount", 2);
    return S_OK;
  }), S_OK);
  RegistryData data = store.Read();
  // Key and value names are looked up without regard to case.
  EXPECT_EQ(data.GetValue("clsid\\{x}\\inprocserver32", "")->text, "lib \"quoted\" \\ back.so");
  EXPECT_EQ(data.GetValue("CLSID\\{X}\\InprocServer32", "threadingmodel")->text, "Apartment");
  EXPECT_EQ(data.GetValue("CLSID\\{X}\\InprocServer32", "RefCount")->number, 2u);
  // A parent key exists as soon as a value is set below it.
  EXPECT_TRUE(data.KeyExists("CLSID"));
  EXPECT_FALSE(data.GetValue("CLSID\\{X}", "missing"));

  // A failing change writes nothing.
  EXPECT_EQ(store.Update([](RegistryData& d) {
    d.DeleteKeyTree("CLSID");
    return E_FAIL;
  }), E_FAIL);
  EXPECT_TRUE(store.Read().KeyExists("CLSID\\{X}"));
}

TEST_F(RegistryTest, ConcurrentProcessesDoNotLoseUpdates) {
  RegistryStore store(dir_ + "/registry");
  // Each Update is a read-modify-write of one counter, 20 per process.
  auto increment = [&] {
    for (int i = 0; i < 20; ++i) {
      store.Update([](RegistryData& data) {
        auto v = data.GetValue("Counter", "n");
        data.SetDword("Counter", "n", v ? v->number + 1 : 1);
        return S_OK;
      });
    }
  };
  // The child leaves with _exit so that no atexit handlers or static destructors run in it.
  pid_t child = fork();
  if (child == 0) {
    increment();
    _exit(0);
  }
  increment();
  int status = 0;
  waitpid(child, &status, 0);
  // 20 + 20 = 40 holds only if no update was lost between the processes.
  EXPECT_EQ(store.Read().GetValue("Counter", "n")->number, 40u);
}

TEST_F(RegistryTest, ScriptRegistersAndUnregisters) {
  const char* script = R"(
HKCR
{
  Sample.Thing.1 = s 'Thing Class'
  {
    CLSID = s '{CCC1D3D4-8E57-11D4-9E8D-006008CB5184}'
  }
  NoRemove CLSID
  {
    {CCC1D3D4-8E57-11D4-9E8D-006008CB5184} = s 'Thing Class'
    {
      ForceRemove 'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      'TypeLib' = s '{776D33B3-888B-11D4-9E8B-006008CB5184}'
    }
  }
})";
  RegistryData data;
  // An unrelated class key checks that NoRemove CLSID keeps what the script did not create.
  data.SetString("CLSID\\{OTHER}", "", "kept");
  // %MODULE% is replaced from the map, and true registers.
  ASSERT_EQ(ApplyRegistryScript(data, script, {{"MODULE", "thing.so"}}, true), S_OK);
  std::string clsid = "CLSID\\{CCC1D3D4-8E57-11D4-9E8D-006008CB5184}";
  EXPECT_EQ(data.GetValue(clsid + "\\InprocServer32", "")->text, "thing.so");
  EXPECT_EQ(data.GetValue(clsid + "\\InprocServer32", "ThreadingModel")->text, "Apartment");
  // The ForceRemove key is created on register.
  EXPECT_TRUE(data.KeyExists(clsid + "\\Programmable"));
  EXPECT_EQ(data.GetValue("Sample.Thing.1\\CLSID", "")->text,
            "{CCC1D3D4-8E57-11D4-9E8D-006008CB5184}");

  // Unregistering removes the keys the script created; CLSID survives because of NoRemove, and so
  // does the unrelated class.
  ASSERT_EQ(ApplyRegistryScript(data, script, {{"MODULE", "thing.so"}}, false), S_OK);
  EXPECT_FALSE(data.KeyExists(clsid));
  EXPECT_FALSE(data.KeyExists("Sample.Thing.1"));
  EXPECT_TRUE(data.KeyExists("CLSID"));
  EXPECT_TRUE(data.KeyExists("CLSID\\{OTHER}"));

  // An unclosed block fails the whole script with E_INVALIDARG.
  EXPECT_EQ(ApplyRegistryScript(data, "HKCR { unclosed", {}, true), E_INVALIDARG);
}

TEST(Runtime, ApartmentsAreCountedPerThread) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  // A second call on the same thread gives S_FALSE, while another thread counts on its own and
  // gets S_OK.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  HRESULT other = E_FAIL;
  std::thread([&] { other = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }).join();
  EXPECT_EQ(other, S_OK);
  // Two CoUninitialize calls balance the two calls made on this thread.
  CoUninitialize();
  CoUninitialize();
}

TEST(Runtime, UnknownClassIsNotRegistered) {
  // The registry is pointed at a path that does not exist, so no class is registered.
  setenv("FEEDPROBE_REGISTRY", "/nonexistent/feedprobe-registry", 1);
  GUID unknown;
  ParseGuid("{11111111-2222-3333-4444-555555555555}", &unknown);
  // Starting from a non-null value shows that a failed create sets the out pointer to null.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  unsetenv("FEEDPROBE_REGISTRY");
}

}  // namespace
}  // namespace platform
