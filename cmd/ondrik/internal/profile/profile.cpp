#include "cmd/ondrik/internal/profile/profile.h"

#include <fmt/core.h>

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>

#include "internal/platform/codec/codec.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/core/trim.h"
#include "internal/platform/fsx/write_file.h"

namespace ondrik::profile {
namespace {

constexpr mode_t kUnsafeBits = 0077;

std::optional<std::string> lookupNonEmpty(const EnvLookup& env, std::string_view name) {
  auto v = env(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// Read through the records' field tables: member names match without regard
// to letter case, null leaves a text as it is, unknown members are ignored,
// and the first value of a wrong kind is reported once the whole text has
// been read.
Result<File> decodeFile(std::string_view data) {
  File f;
  TRY(codec::decodeJson(data, f));
  return f;
}

// Tokens are short: more than this is not a token file.
constexpr std::size_t kTokenFileCap = kMaxTokenBytes;

// A regular file or a pipe (`--token-file <(pass show ...)`); a device is
// refused at once.
Result<std::string> readTokenBytes(const Context& ctx, const std::string& path) {
  return fsx::read(ctx, fsx::Source::file(path), {.limit = kTokenFileCap});
}

Result<std::string> readTokenFile(const Context& ctx, const std::string& path) {
  auto data = readTokenBytes(ctx, path);
  if (!data) return fail(wrapWithText(data.error(), fmt::format("profile: read token file {}: {}", path,
                                                                data.error().text())));
  return std::string(ondrik::trimSpace(*data));
}

}  // namespace

std::string InsecureModeError::text() const {
  return fmt::format("profile {} has insecure mode {:04o}; expected 0600", Path,
                     static_cast<unsigned>(Mode & 0777));
}


const codec::RecordDesc& Profile::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&Profile::Name>("name", "Name", codec::Presence::Required),
      codec::field<&Profile::Server>("server", "Server", codec::Presence::Required),
      codec::field<&Profile::Token>("token", "Token", codec::Presence::Required),
  };
  static const codec::RecordDesc kDesc = codec::record<Profile>("Profile", kFields);
  return kDesc;
}

const codec::RecordDesc& File::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&File::Default>("default", "Default", codec::Presence::Required).omitEmpty(),
      codec::field<&File::Profiles>("profiles", "Profiles", codec::Presence::Required),
  };
  static const codec::RecordDesc kDesc = codec::record<File>("File", kFields);
  return kDesc;
}

Result<std::string> encodeFile(const File& file) {
  TRY_ASSIGN(text, codec::encodeJsonIndent(file));
  text.pop_back();  // the output's final newline
  return text;
}

Result<std::string> DefaultPath(const EnvLookup& env) {
  if (!env) return fail(newError("profile: env lookup is nil"));
  if (auto xdg = lookupNonEmpty(env, "XDG_CONFIG_HOME"))
    return fsx::joinPath({*xdg, "ondrik", "config.json"});
  if (auto home = lookupNonEmpty(env, "HOME"))
    return fsx::joinPath({*home, ".config", "ondrik", "config.json"});
  return fail(newError("profile: neither XDG_CONFIG_HOME nor HOME is set"));
}

Result<File> Load(const Context& ctx, const std::string& path) {
  // The mode is checked on the descriptor that is then read, so the check and
  // the read see the same file.
  auto fd = fsx::openRead(path);
  if (!fd) {
    // Report as a status check would: a missing file as not found, an unsafe
    // mode before an unreadable content.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(fsx::pathError("stat", path, errno));
    if (st.st_mode & kUnsafeBits) return fail(Error(std::make_shared<InsecureModeError>(path, st.st_mode)));
    return fail(wrap(fd.error(), "profile: read " + path));
  }
  TRY_ASSIGN(st, fsx::statFd(fd->get(), path));
  if (st.st_mode & kUnsafeBits) return fail(Error(std::make_shared<InsecureModeError>(path, st.st_mode)));
  auto data = fsx::read(ctx, fsx::Source::descriptor(fd->get(), path),
                        {.limit = kMaxConfigBytes, .accept = fsx::Accept::RegularFile});
  if (!data) return fail(wrap(data.error(), "profile: read " + path));
  if (data->empty()) return File{};
  auto file = decodeFile(*data);
  if (!file) return fail(wrap(file.error(), "profile: parse " + path));
  return file;
}

namespace {

// The file's directory, created owner-only (and narrowed when it exists).
Result<void> makeDir(const std::string& path) {
  const std::string dir = fsx::dirName(path);
  if (auto r = fsx::mkdirAll(dir, profileDirMode); !r) return fail(wrap(r.error(), "profile: create " + dir));
  if (auto r = fsx::chmod(dir, profileDirMode); !r) return fail(wrap(r.error(), "profile: chmod " + dir));
  return ok();
}

}  // namespace

Result<FileLock> Lock(const Context& ctx, const std::string& path) {
  using namespace std::chrono_literals;
  if (path.empty()) return fail(newError("profile: empty path"));
  TRY(makeDir(path));
  const std::string lockPath = path + ".lock";
  fsx::UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, profileFileMode));
  if (fd.get() < 0) return fail(wrap(fsx::pathError("open", lockPath, errno), "profile: lock"));
  // Tried without blocking and retried after a short pause that cancellation
  // cuts short, so an interrupt ends the wait like any other. Not
  // fsx::waitFor: a held lock makes no descriptor ready to poll for.
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return FileLock(std::move(fd));
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail(wrap(fsx::pathError("flock", lockPath, errno), "profile: lock"));
    if (!ctx.sleepFor(10ms)) return fail(wrap(ErrCanceled, "profile: wait for lock " + lockPath));
  }
}

Result<void> Save(const Context& ctx, const std::string& path, const File& file) {
  if (path.empty()) return fail(newError("profile: empty path"));
  auto encoded = encodeFile(file);
  if (!encoded) return fail(wrap(encoded.error(), "profile: marshal"));
  // What Load would refuse is never written: it would stop every later run,
  // the logout that could shrink it included.
  if (encoded->size() > kMaxConfigBytes)
    return fail(newError(
        fmt::format("profile: write {}: {} bytes exceed the {}-byte limit", path, encoded->size(), kMaxConfigBytes)));
  TRY(makeDir(path));
  // A failure names its step and the path ("profile: rename <path>: ..."),
  // and leaves no temporary file behind.
  if (auto w = fsx::writeFile(path, *encoded, fsx::FileMode::fixed(profileFileMode), ctx); !w)
    return fail(wrap(w.error(), "profile"));
  return ok();
}

ResolveResult Resolve(const ResolveOptions& opts) {
  const EnvLookup env = opts.Env ? opts.Env : emptyEnv();

  Profile fromFile;
  if (auto path = DefaultPath(env)) {
    auto file = Load(opts.Ctx, *path);
    if (!file) {
      if (!is(file.error(), ErrNotExist)) return {Resolved{}, file.error()};
    } else {
      const std::string& name = opts.ProfileName.empty() ? file->Default : opts.ProfileName;
      if (!name.empty()) {
        if (auto it = file->Profiles.find(name); it != file->Profiles.end()) fromFile = it->second;
      }
    }
  }

  const auto envURL = lookupNonEmpty(env, "KORVANE_URL");
  const auto envToken = lookupNonEmpty(env, "KORVANE_TOKEN");

  Resolved out;
  if (!opts.Server.empty()) out.Server = opts.Server;
  else if (envURL) out.Server = *envURL;
  else out.Server = fromFile.Server;

  if (!opts.TokenFile.empty()) {
    auto tok = readTokenFile(opts.Ctx, opts.TokenFile);
    if (!tok) return {Resolved{}, tok.error()};
    out.Token = *tok;
  } else if (envToken) {
    out.Token = *envToken;
  } else {
    out.Token = fromFile.Token;
  }

  if (out.Server.empty()) return {out, ErrNoServer};
  if (out.Token.empty()) return {out, ErrNoToken};
  return {out, std::nullopt};
}

}  // namespace ondrik::profile
