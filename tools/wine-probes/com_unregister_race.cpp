// com_unregister_race: a standalone probe, nothing of ours in it, for a hang
// of the platform's COM (Wine 8) when the last stub of an interface goes away
// right after a call on that interface.
//
// combase unregisters an interface's RPC entry (RpcServerUnregisterIf with
// WaitForCallsToComplete TRUE) when the last stub of that IID in the process
// goes. rpcrt4 reads the interface's count of calls, then stores the event it
// will wait on; the ending call (after its reply went out) lowers the count
// and looks for that event without the lock. A call that ends between the
// read and the store sets no event, and the unregistering thread waits for
// good. A synchronous client that releases its last proxy of X as soon as the
// reply to a call on X came back gives exactly that timing.
//
// One program, two roles, both in the multithreaded apartment:
//   com_unregister_race.exe server OBJREF_FILE [holder]
//     exposes an IClassFactory whose CreateInstance hands out a new
//     IEnumString of its own (a system proxy/stub), marshals the factory
//     (MSHCTX_LOCAL) into OBJREF_FILE and waits for good. With "holder" the
//     MTA is held only by a thread that ends (CoUninitialize) when the first
//     IEnumString is released, so the last reference of the apartment goes
//     inside the RemRelease dispatch on an RPC worker.
//   com_unregister_race.exe client OBJREF_FILE COUNT
//     COUNT times: CreateInstance a new IEnumString, call Reset on it,
//     release it; prints "n=K" every 100 rounds and "done" at the end, so a
//     watchdog sees a hang as output that stops.
// Seen with Wine 8.0 (Debian 8.0~repack-4), 5000 rounds a pair: the server
// stops for good with an RPC worker in RemUnknown_RemRelease ->
// stub_manager_int_release -> stub_manager_delete -> stub_manager_delete_ifstub
// -> rpc_unregister_interface -> RpcServerUnregisterIf (no other thread
// dispatching), the client in IRemUnknown_RemRelease_Proxy. With "holder" the
// worker waits in dispatch_rpc -> apartment_release -> ... ->
// RpcServerUnregisterIf instead: the call being dispatched drops the
// apartment, whose stubs' IIDs are unregistered waiting for calls to end,
// its own among them.
// Build: i686-w64-mingw32-g++ -O2 -static -o com_unregister_race.exe
//          com_unregister_race.cpp -lole32 -loleaut32 -luuid
// Driver: tools/wine-probes/com_unregister_race.sh (runs pairs in Wine
// sessions of their own, under load or not, and takes the server's
// backtraces when a pair hangs).
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

LONG live_objects = 0;
LONG made_objects = 0;
HANDLE first_release = nullptr;  // set in holder mode when an object ends

class Enum final : public IEnumString {
  LONG refs_ = 1;
  ULONG pos_ = 0;

 public:
  Enum() { InterlockedIncrement(&live_objects); }
  ~Enum() {
    if (InterlockedDecrement(&live_objects) == 0 && first_release) SetEvent(first_release);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumString) {
      *out = static_cast<IEnumString*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG, LPOLESTR* out, ULONG* fetched) override {
    if (out) *out = nullptr;
    if (fetched) *fetched = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG n) override {
    pos_ += n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumString** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives as long as the process.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    InterlockedIncrement(&made_objects);
    Enum* e = new Enum;
    HRESULT hr = e->QueryInterface(iid, out);
    e->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

int fail(const char* what, HRESULT hr) {
  printf("%s failed: 0x%08lx\n", what, static_cast<unsigned long>(hr));
  fflush(stdout);
  return 1;
}

// Marshals the factory into the file; the bytes are an OBJREF the client
// unmarshals in its own process.
int publish(const char* path) {
  IStream* stream = nullptr;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (FAILED(hr)) return fail("CreateStreamOnHGlobal", hr);
  hr = CoMarshalInterface(stream, IID_IClassFactory, &factory, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL);
  if (FAILED(hr)) return fail("CoMarshalInterface", hr);
  HGLOBAL mem = nullptr;
  GetHGlobalFromStream(stream, &mem);
  STATSTG st{};
  stream->Stat(&st, STATFLAG_NONAME);
  DWORD size = st.cbSize.LowPart;
  char tmp[MAX_PATH + 8];
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  FILE* f = fopen(tmp, "wb");
  if (!f) return fail("fopen", E_FAIL);
  fwrite(GlobalLock(mem), 1, size, f);
  GlobalUnlock(mem);
  fclose(f);
  // The client waits for the final name: the bytes are all there by then.
  if (!MoveFileExA(tmp, path, MOVEFILE_REPLACE_EXISTING)) return fail("MoveFileEx", HRESULT_FROM_WIN32(GetLastError()));
  stream->Release();
  return 0;
}

DWORD WINAPI holder_thread(void* arg) {
  const char* path = static_cast<const char*>(arg);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (publish(path)) ExitProcess(1);
  printf("server: holder thread publishes, ends when the first object ends\n");
  fflush(stdout);
  WaitForSingleObject(first_release, INFINITE);
  CoUninitialize();
  printf("server: holder thread left the MTA after %ld objects\n", made_objects);
  fflush(stdout);
  return 0;
}

int server(const char* path, bool holder) {
  if (holder) {
    first_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE t = CreateThread(nullptr, 0, holder_thread, const_cast<char*>(path), 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    // No thread of ours is in COM now; only the RPC workers may still be.
    for (;;) Sleep(1000);
  }
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) return fail("CoInitializeEx", hr);
  if (publish(path)) return 1;
  printf("server: published\n");
  fflush(stdout);
  for (;;) Sleep(1000);
}

int client(const char* path, long count) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) return fail("CoInitializeEx", hr);
  FILE* f = nullptr;
  for (int i = 0; i < 600 && !(f = fopen(path, "rb")); i++) Sleep(100);
  if (!f) return fail("open of the server's file", E_FAIL);
  char buf[4096];
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, n);
  memcpy(GlobalLock(mem), buf, n);
  GlobalUnlock(mem);
  IStream* stream = nullptr;
  hr = CreateStreamOnHGlobal(mem, TRUE, &stream);
  if (FAILED(hr)) return fail("CreateStreamOnHGlobal", hr);
  IClassFactory* cf = nullptr;
  hr = CoUnmarshalInterface(stream, IID_IClassFactory, reinterpret_cast<void**>(&cf));
  stream->Release();
  if (FAILED(hr)) return fail("CoUnmarshalInterface", hr);
  printf("client: connected\n");
  fflush(stdout);
  for (long i = 1; i <= count; i++) {
    IEnumString* e = nullptr;
    hr = cf->CreateInstance(nullptr, IID_IEnumString, reinterpret_cast<void**>(&e));
    if (FAILED(hr)) {
      printf("client: CreateInstance failed at n=%ld: 0x%08lx\n", i, static_cast<unsigned long>(hr));
      fflush(stdout);
      return 2;
    }
    hr = e->Reset();
    if (FAILED(hr)) {
      printf("client: Reset failed at n=%ld: 0x%08lx\n", i, static_cast<unsigned long>(hr));
      fflush(stdout);
      return 2;
    }
    // The last proxy of the interface goes right after the reply to a call
    // on it: the server deletes the stub and unregisters the IID.
    e->Release();
    if (i % 100 == 0) {
      printf("n=%ld\n", i);
      fflush(stdout);
    }
  }
  cf->Release();
  printf("done\n");
  fflush(stdout);
  CoUninitialize();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 3 && !strcmp(argv[1], "server")) return server(argv[2], argc >= 4 && !strcmp(argv[3], "holder"));
  if (argc >= 4 && !strcmp(argv[1], "client")) return client(argv[2], atol(argv[3]));
  fprintf(stderr, "usage: %s server OBJREF_FILE [holder] | client OBJREF_FILE COUNT\n", argv[0]);
  return 2;
}
