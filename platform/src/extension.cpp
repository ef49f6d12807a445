// Extension manager: loading plug-in modules, the handshake and life cycle,
// and the registry of function-table servers.
#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "host.hpp"

// Loads the .so modules of a folder, takes them through their life cycle and keeps the servers and
// tables of function pointers that modules and host share. loadPlugins finishes each phase for the
// whole batch before the next: handshake, export, import, initialisation. A server registered
// during export can therefore be found by the other modules during import. The registry owns
// servers and tables and hands out raw pointers; destroying one only marks it dead until
// closeModules frees it. At shutdown unloadPlugins comes before closeModules, because its
// callbacks need the modules still mapped.
struct KHFunctionTable {
  KHFunctionTableServer* server = nullptr;
  std::vector<void*> entries;   // index 0 unused
  bool dead = false;
};

struct KHFunctionTableServer {
  std::string name;
  HFTServerProvideHFTProc provide = nullptr;
  HFTServerDestroyProc destroy = nullptr;
  void* clientData = nullptr;
  // A dead server is skipped by findServer, so its name can be registered again while the old
  // record still exists.
  bool dead = false;
};

namespace kestro_host {
namespace {

// The deques hold pointers to heap objects, so a handle given to a plug-in keeps its address while
// more servers and tables are added.
struct Registry {
  std::deque<std::unique_ptr<KHFunctionTableServer>> servers;
  std::deque<std::unique_ptr<KHFunctionTable>> tables;
};
Registry& registry() {
  static Registry r;
  return r;
}

KHFunctionTableServer* findServer(const std::string& name) {
  for (auto& s : registry().servers)
    if (!s->dead && s->name == name) return s.get();
  return nullptr;
}

std::string extName(const KHExtension& e) {
  const char* n = ASAtomGetString(e.name);
  return n ? n : e.module;
}

// Leaves e.handshaken false, which is what keeps the module out of the later phases; the module
// itself stays open until the end of loadPlugins.
void refuse(KHExtension& e, const std::string& reason) {
  e.refused = true;
  Json ev = event("refuse");
  ev.set("module", e.module);
  ev.set("reason", reason);
  emit(ev);
}

// Opens one module and runs its entry and handshake.
void handshake(KHExtension& e) {
  // Clears any earlier loader error, so the text read after a failure belongs to this dlopen.
  dlerror();
  e.handle = dlopen(e.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!e.handle) {
    const char* err = dlerror();
    refuse(e, std::string("cannot be loaded: ") + (err ? err : "unknown error"));
    return;
  }
  // The same module twice (the folder loaded again): its globals belong to
  // the first load, so its entry must not run again.
  for (auto& other : state().extensions)
    if (other.get() != &e && other->handle == e.handle && other->handshaken) {
      // dlopen returns the same handle for a module that is already open and counts the reference,
      // so closing this refused record later gives back only the extra reference.
      refuse(e, "the module is already loaded as " + extName(*other));
      return;
    }
  void* sym = dlsym(e.handle, KH_ENTRY_NAME);
  if (!sym) {
    refuse(e, "no entry function " KH_ENTRY_NAME);
    return;
  }
  auto entry = reinterpret_cast<KHPlugInMainProcType>(sym);
  ASUns32 version = 0;
  PIHandshakeProcType proc = nullptr;
  ASBool ok = 0;
  // The module receives the address of its record as its identity; each record is a heap object of
  // its own, so the address holds while the extension list grows.
  if (!guarded("the entry function of " + e.module, [&] { ok = entry(HANDSHAKE_V0200, &version, &proc, &e); })) {
    refuse(e, "the entry function failed");
    return;
  }
  // Tested before ok, so a module that set another version is refused for that reason even if its
  // entry function also returned 0.
  if (version != HANDSHAKE_V0200) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "handshake version 0x%08X not supported", version);
    refuse(e, buf);
    return;
  }
  if (!ok || !proc) {
    refuse(e, "the entry function failed");
    return;
  }
  ASBool hs = 0;
  if (!guarded("the handshake of " + e.module, [&] { hs = proc(HANDSHAKE_V0200, &e.hs); }) || !hs) {
    refuse(e, "the handshake failed");
    return;
  }
  if (e.hs.extensionName == ASAtomNull || !ASAtomGetString(e.hs.extensionName)) {
    refuse(e, "the handshake named no extension");
    return;
  }
  for (auto& other : state().extensions)
    if (other.get() != &e && other->handshaken && other->name == e.hs.extensionName) {
      refuse(e, std::string("an extension named ") + ASAtomGetString(e.hs.extensionName) + " is already loaded");
      return;
    }
  // The name is stored only after the duplicate check, so of two modules with one name the first
  // in file order keeps it.
  e.name = e.hs.extensionName;
  e.handshaken = true;
  Json ev = event("load");
  ev.set("module", e.module);
  ev.set("name", extName(e));
  emit(ev);
}

}  // namespace

std::string pluginFolder() { return state().pluginDir; }

void loadPlugins(const std::string& dirIn) {
  std::string dir = dirIn;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  DIR* d = opendir(dir.c_str());
  if (!d) throw ScriptError("cannot read the plug-in folder " + dirIn);
  std::vector<std::string> names;
  while (dirent* ent = readdir(d)) {
    std::string n = ent->d_name;
    if (n.size() > 3 && n.compare(n.size() - 3, 3, ".so") == 0) names.push_back(n);
  }
  closedir(d);
  // readdir gives no fixed order; sorting makes the load order, and the winner of a name clash,
  // repeatable.
  std::sort(names.begin(), names.end());
  makeBuiltins();
  State& st = state();
  st.pluginDir = dir + "/";

  // Holds just the records of this call, so loading a second folder does not run the phases again
  // for extensions loaded earlier.
  std::vector<KHExtension*> batch;
  for (auto& n : names) {
    auto e = std::make_unique<KHExtension>();
    e->module = n;
    e->path = dir + "/" + n;
    batch.push_back(e.get());
    st.extensions.push_back(std::move(e));
  }
  for (auto* e : batch) handshake(*e);
  for (auto* e : batch) {
    if (!e->handshaken || !e->hs.exportHFTsProc) continue;
    ASBool ok = 0;
    if (!guarded("the export procedure of " + extName(*e), [&] { ok = e->hs.exportHFTsProc(); }) || !ok)
      std::fprintf(stderr, "plughost: export of %s failed\n", extName(*e).c_str());
  }
  for (auto* e : batch) {
    if (!e->handshaken || !e->hs.importReplaceAndRegisterProc) continue;
    ASBool ok = 0;
    if (!guarded("the import procedure of " + extName(*e), [&] { ok = e->hs.importReplaceAndRegisterProc(); }) ||
        !ok)
      std::fprintf(stderr, "plughost: import and register of %s failed\n", extName(*e).c_str());
  }
  for (auto* e : batch) {
    if (!e->handshaken) continue;
    // Starts at 1 because a module without an initProc counts as initialised; an exception in the
    // procedure sets it to 0.
    ASBool ok = 1;
    if (e->hs.initProc && !guarded("the initialisation of " + extName(*e), [&] { ok = e->hs.initProc(); })) ok = 0;
    e->initialised = true;
    Json ev = event("init");
    ev.set("name", extName(*e));
    ev.set("ok", ok != 0);
    emit(ev);
  }
  // Modules that were refused are closed again.
  for (auto* e : batch)
    if (!e->handshaken && e->handle) {
      dlclose(e->handle);
      e->handle = nullptr;
    }
}

void unloadPlugins() {
  State& st = state();
  for (auto& e : st.extensions) {
    if (!e->handshaken) continue;
    if (e->hs.unloadProc) guarded("the unload procedure of " + extName(*e), [&] { e->hs.unloadProc(); });
    Json ev = event("unload");
    ev.set("name", extName(*e));
    emit(ev);
    // Makes a second call skip this extension; the module stays mapped until closeModules.
    e->handshaken = false;
  }
}

void closeModules() {
  // Servers and tables point into the modules: forget them first.
  for (auto& s : registry().servers)
    if (!s->dead && s->destroy) {
      // Marked before the callback runs, so a destroy procedure that calls HFTServerDestroy on its
      // own server returns at once.
      s->dead = true;
      guarded("the destroy procedure of function-table server " + s->name, [&] { s->destroy(s.get(), s->clientData); });
    }
  registry().servers.clear();
  registry().tables.clear();
  for (auto& e : state().extensions)
    if (e->handle) {
      dlclose(e->handle);
      e->handle = nullptr;
    }
  state().extensions.clear();
}

void registerHostTable(const std::string& name, ASUns32 version, const std::vector<void*>& entries) {
  struct Data {
    ASUns32 version;
    std::vector<void*> entries;
    KHFunctionTable* table = nullptr;
  };
  // Static, because the server keeps a pointer to its entry after this call; map entries do not
  // move when other tables are added.
  static std::map<std::string, Data> hostTables;
  hostTables[name] = Data{version, entries, nullptr};
  HFTServerNew(
      name.c_str(),
      [](HFTServer server, ASUns32 v, void* cd) -> HFT {
        auto* data = static_cast<Data*>(cd);
        // A table registered as version 2 answers requests for 1 and 2 with the same table, and 3
        // with null.
        if (v > data->version) return nullptr;
        if (!data->table) {
          data->table = HFTNew(server, static_cast<ASTCount>(data->entries.size()));
          // The vector counts from 0 and selectors from 1: entries[0] goes to selector 1,
          // entries[4] to selector 5.
          for (size_t i = 0; i < data->entries.size(); ++i)
            HFTReplaceEntry(data->table, static_cast<ASInt32>(i + 1), data->entries[i], 0);
        }
        return data->table;
      },
      [](HFTServer, void* cd) { static_cast<Data*>(cd)->table = nullptr; }, &hostTables[name]);
}

}  // namespace kestro_host

using namespace kestro_host;

// Raises for a missing or empty name, a missing provide procedure or a name that a live server
// holds; destroy may be null. The registry keeps ownership of the returned server.
HFTServer HFTServerNew(const char* name, HFTServerProvideHFTProc provide, HFTServerDestroyProc destroy,
                       void* clientData) {
  if (!name || !*name || !provide) ASRaise(genErrBadParm);
  if (findServer(name)) ASRaise(genErrBadParm);
  auto s = std::make_unique<KHFunctionTableServer>();
  s->name = name;
  s->provide = provide;
  s->destroy = destroy;
  s->clientData = clientData;
  registry().servers.push_back(std::move(s));
  return registry().servers.back().get();
}

void HFTServerDestroy(HFTServer server) {
  if (!server || server->dead) return;
  server->dead = true;
  if (server->destroy) server->destroy(server, server->clientData);
}

HFT HFTNew(HFTServer server, ASTCount numSelectors) {
  if (numSelectors < 0 || numSelectors > 100000) ASRaise(genErrBadParm);
  auto t = std::make_unique<KHFunctionTable>();
  t->server = server;
  // One slot more than asked, so selectors index directly: 3 selectors make 4 slots, of which 1 to
  // 3 are used. They stay null until HFTReplaceEntry fills them.
  t->entries.assign(static_cast<size_t>(numSelectors) + 1, nullptr);
  registry().tables.push_back(std::move(t));
  return registry().tables.back().get();
}

void HFTDestroy(HFT hft) {
  if (hft) hft->dead = true;
}

void HFTReplaceEntry(HFT hft, ASInt32 selector, void* newEntry, HFTEntryReplaceFlags) {
  if (!hft || hft->dead) ASRaise(genErrBadParm);
  if (selector < 1 || static_cast<size_t>(selector) >= hft->entries.size()) ASRaise(hftErrBadSelector);
  hft->entries[static_cast<size_t>(selector)] = newEntry;
}

ASTCount HFTGetNumSelectors(HFT hft) {
  return hft && !hft->dead ? static_cast<ASTCount>(hft->entries.size() - 1) : 0;
}

// Returns null instead of raising, so null can mean a dead table, a selector out of range or an
// entry that was not set.
void* HFTGetProc(HFT hft, ASInt32 selector) {
  if (!hft || hft->dead || selector < 1 || static_cast<size_t>(selector) >= hft->entries.size()) return nullptr;
  return hft->entries[static_cast<size_t>(selector)];
}

void kestro_host::withholdHostTable(const std::string& name) { state().withheldTables.insert(name); }

HFT ASExtensionMgrGetHFT(ASAtom name, ASUns32 version) {
  makeBuiltins();
  const char* n = ASAtomGetString(name);
  if (!n) return nullptr;
  // Tested before the registry, so a withheld name also hides a plug-in's server of that name.
  if (state().withheldTables.count(n)) return nullptr;
  KHFunctionTableServer* s = findServer(n);
  if (!s) return nullptr;
  HFT result = nullptr;
  guarded(std::string("the provide procedure of function table ") + n,
          [&] { result = s->provide(s, version, s->clientData); });
  // A provider may hand back a table it kept although HFTDestroy has been called on it since.
  if (result && result->dead) result = nullptr;
  return result;
}
