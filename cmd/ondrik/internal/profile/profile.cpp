#include "cmd/ondrik/internal/profile/profile.h"

#include <fmt/format.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "internal/platform/core/strfmt.h"
#include "internal/platform/fsx/atomic_file.h"

namespace ondrik::profile {
namespace {

constexpr mode_t kUnsafeBits = 0077;

std::optional<std::string> lookupNonEmpty(const EnvLookup& env, std::string_view name) {
  auto v = env(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// JSON string with the escapes of the file's writer: the HTML-sensitive
// characters and U+2028/U+2029 as \u escapes, invalid UTF-8 as U+FFFD.
void appendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (b < 0x20 || b == '<' || b == '>' || b == '&') {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    size_t len = 0;
    char32_t r = decodeRune(s, i, len);
    if (r == 0xFFFD && len == 1) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      out += "\\u202";
      out += kHex[r & 0xF];
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

bool isSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Decoding follows the file's writer conventions on the way back in: member
// names match without regard to letter case, null leaves a value unset and
// unknown members are ignored.
bool keyIs(const std::string& key, std::string_view want) {
  if (key.size() != want.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char a = key[i], b = want[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

const char* jsonTypeWord(const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::ordered_json::value_t::object: return "object";
    case nlohmann::ordered_json::value_t::array: return "array";
    case nlohmann::ordered_json::value_t::string: return "string";
    case nlohmann::ordered_json::value_t::boolean: return "bool";
    case nlohmann::ordered_json::value_t::null: return "null";
    default: return "number";
  }
}

Error typeError(const nlohmann::ordered_json& v, std::string_view field, std::string_view want) {
  return errorf("json: cannot unmarshal {} into field {} of type {}", jsonTypeWord(v), field, want);
}

Result<void> decodeText(const nlohmann::ordered_json& v, std::string_view field, std::string& out) {
  if (v.is_null()) return ok();
  if (!v.is_string()) return fail(typeError(v, field, "string"));
  out = v.get<std::string>();
  return ok();
}

Result<void> decodeProfile(const nlohmann::ordered_json& v, Profile& out) {
  if (v.is_null()) return ok();
  if (!v.is_object()) return fail(typeError(v, "File.profiles", "Profile"));
  for (const auto& [k, m] : v.items()) {
    if (keyIs(k, "name")) TRY(decodeText(m, "Profile.name", out.Name));
    else if (keyIs(k, "server")) TRY(decodeText(m, "Profile.server", out.Server));
    else if (keyIs(k, "token")) TRY(decodeText(m, "Profile.token", out.Token));
  }
  return ok();
}

Result<File> decodeFile(std::string_view data) {
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(data);
  } catch (const nlohmann::ordered_json::parse_error& e) {
    // nlohmann prefixes its texts with "[json.exception.parse_error.NNN] ".
    std::string what = e.what();
    if (auto p = what.find("] "); what.starts_with("[json.exception.") && p != std::string::npos)
      what.erase(0, p + 2);
    return fail(newError(std::move(what)));
  }
  File f;
  if (doc.is_null()) return f;
  if (!doc.is_object()) return fail(typeError(doc, "File", "File"));
  for (const auto& [k, m] : doc.items()) {
    if (keyIs(k, "default")) {
      TRY(decodeText(m, "File.default", f.Default));
    } else if (keyIs(k, "profiles")) {
      if (m.is_null()) continue;
      if (!m.is_object()) return fail(typeError(m, "File.profiles", "map[string]Profile"));
      for (const auto& [name, p] : m.items()) {
        Profile prof;
        TRY(decodeProfile(p, prof));
        f.Profiles[name] = std::move(prof);
      }
    }
  }
  return f;
}

Result<std::string> readTokenFile(const std::string& path) {
  auto data = fsx::readRegularFile(path);
  if (!data) return fail(wrapWithText(data.error(), fmt::format("profile: read token file {}: {}", path,
                                                                data.error().text())));
  return trimSpace(*data);
}

}  // namespace

std::string InsecureModeError::text() const {
  return fmt::format("profile {} has insecure mode {:04o}; expected 0600", Path,
                     static_cast<unsigned>(Mode & 0777));
}

std::string trimSpace(std::string_view s) {
  size_t start = s.size(), end = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    char32_t r = decodeRune(s, i, len);
    // An invalid byte decodes as U+FFFD with length 1 and is not white space.
    if (!isSpaceRune(r)) {
      if (start == s.size()) start = i;
      end = i + len;
    }
    i += len;
  }
  if (start >= end) return {};
  return std::string(s.substr(start, end - start));
}

std::string encodeFile(const File& file) {
  std::string out = "{\n";
  if (!file.Default.empty()) {
    out += "  \"default\": ";
    appendJsonString(out, file.Default);
    out += ",\n";
  }
  out += "  \"profiles\": {";
  bool first = true;
  for (const auto& [name, p] : file.Profiles) {  // std::map: byte order
    out += first ? "\n" : ",\n";
    first = false;
    out += "    ";
    appendJsonString(out, name);
    out += ": {\n      \"name\": ";
    appendJsonString(out, p.Name);
    out += ",\n      \"server\": ";
    appendJsonString(out, p.Server);
    out += ",\n      \"token\": ";
    appendJsonString(out, p.Token);
    out += "\n    }";
  }
  out += first ? "}\n}" : "\n  }\n}";
  return out;
}

Result<std::string> DefaultPath(const EnvLookup& env) {
  if (!env) return fail(newError("profile: env lookup is nil"));
  if (auto xdg = lookupNonEmpty(env, "XDG_CONFIG_HOME"))
    return fsx::joinPath({*xdg, "ondrik", "config.json"});
  if (auto home = lookupNonEmpty(env, "HOME"))
    return fsx::joinPath({*home, ".config", "ondrik", "config.json"});
  return fail(newError("profile: neither XDG_CONFIG_HOME nor HOME is set"));
}

Result<File> Load(const std::string& path) {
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
  auto data = fsx::readAll(fd->get(), path, st);
  if (!data) return fail(wrap(data.error(), "profile: read " + path));
  if (data->empty()) return File{};
  auto file = decodeFile(*data);
  if (!file) return fail(wrap(file.error(), "profile: parse " + path));
  return file;
}

Result<void> Save(const std::string& path, const File& file) {
  if (path.empty()) return fail(newError("profile: empty path"));
  const std::string dir = fsx::dirName(path);
  if (auto r = fsx::mkdirAll(dir, profileDirMode); !r) return fail(wrap(r.error(), "profile: create " + dir));
  if (auto r = fsx::chmod(dir, profileDirMode); !r) return fail(wrap(r.error(), "profile: chmod " + dir));
  const std::string data = encodeFile(file);

  auto tmp = fsx::AtomicFile::create(path);
  if (!tmp) return fail(wrap(tmp.error(), "profile: open " + fsx::AtomicFile::tempPattern(path)));
  // On any failure below, the AtomicFile closes and removes the temporary file.
  const std::string& t = tmp->tempPath();
  if (auto r = tmp->chmod(profileFileMode); !r) return fail(wrap(r.error(), "profile: chmod " + t));
  if (auto r = tmp->write(data); !r) return fail(wrap(r.error(), "profile: write " + t));
  if (auto r = tmp->sync(); !r) return fail(wrap(r.error(), "profile: sync " + t));
  if (auto r = tmp->close(); !r) return fail(wrap(r.error(), "profile: close " + t));
  if (auto r = tmp->rename(); !r) return fail(wrap(r.error(), "profile: rename " + t + " -> " + path));
  return ok();
}

ResolveResult Resolve(const ResolveOptions& opts) {
  const EnvLookup env = opts.Env ? opts.Env : emptyEnv();

  Profile fromFile;
  if (auto path = DefaultPath(env)) {
    auto file = Load(*path);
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
    auto tok = readTokenFile(opts.TokenFile);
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
