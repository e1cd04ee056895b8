/*
 * Takes an update from feed to installed program in two separate runs. The check picks a manifest,
 * settles version and signature questions before downloading, then fills a release folder under
 * the lock and commits it as the last step. The launch side rereads that record, copies the
 * release next to the program folder and swaps the two by renaming. The staged record is the only
 * state passed between the two halves.
 */
#include "updates/updater.h"

#include "build_config.h"
#include "updates/signature.h"
#include "updates/staging.h"
#include "updates/version.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace ov::update {
namespace fs = std::filesystem;
namespace {

using ov::fail;

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a value that itself contains the placeholder
  // cannot loop forever.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// Placeholders are matched with plain braces and with braces percent-encoded in either hex case.
// With the default settings "/{{target}}/{{arch}}" becomes "/linux/x86_64".
std::string endpoint_url(const UpdateSettings& st, std::string url) {
  const std::pair<const char*, const std::string*> fields[] = {
      {"current_version", &st.current_version}, {"target", &st.target}, {"arch", &st.arch}, {"bundle_type", &st.bundle_type}};
  for (auto [name, value] : fields) {
    url = replace_all(url, std::string("{{") + name + "}}", *value);
    url = replace_all(url, std::string("%7B%7B") + name + "%7D%7D", *value);
    url = replace_all(url, std::string("%7b%7b") + name + "%7d%7d", *value);
  }
  return url;
}

// url and signature are set together or not at all, so the check relies on a present url when it
// dereferences signature.
struct Offer {
  std::string version;
  Version parsed;
  std::optional<std::string> url;        // absent: nothing for this platform
  std::optional<std::string> signature;  // the signature file's text
};

// A platform missing from the manifest is still a valid offer, without a url; an entry that is
// present but malformed makes the whole manifest invalid.
ov::Result<Offer> read_manifest(const std::string& text, const std::string& platform) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  auto invalid = [](const std::string& why) { return fail("The update feed's manifest is not valid: " + why + "."); };
  if (!j.is_object()) return invalid("it is not a JSON object");
  if (!j.contains("version") || !j["version"].is_string()) return invalid("it names no version");
  Offer o;
  o.version = j["version"];
  // "v1.4.0" is kept as "1.4.0", and this form is what gets recorded and reported.
  if (!o.version.empty() && o.version[0] == 'v') o.version.erase(0, 1);
  auto parsed = parse_version(o.version);
  if (!parsed) return invalid("\"" + o.version + "\" is not a version");
  o.parsed = *parsed;
  if (!j.contains("platforms") || !j["platforms"].is_object()) return invalid("it lists no platforms");
  const auto& platforms = j["platforms"];
  if (platforms.contains(platform)) {
    const auto& p = platforms[platform];
    if (!p.is_object() || !p.contains("url") || !p["url"].is_string() || !p.contains("signature") ||
        !p["signature"].is_string())
      return invalid("the entry for " + platform + " has no address or signature");
    o.url = p["url"].get<std::string>();
    auto sig = decode_base64(p["signature"].get<std::string>());
    if (!sig) return invalid("the signature for " + platform + " is not base64");
    o.signature = sig.value();
  }
  return o;
}

// The unpacked program folder: the package's top level, or its one top-level folder.
std::optional<fs::path> program_root(const fs::path& files) {
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(files / kProgramFile, ec))) return files;
  std::optional<fs::path> only;
  for (const auto& e : fs::directory_iterator(files, ec)) {
    // A second entry makes the choice ambiguous: a README beside the program's folder is enough to
    // refuse the package.
    if (only) return std::nullopt;
    only = e.path();
  }
  if (only && fs::is_directory(fs::symlink_status(*only, ec)) &&
      fs::is_regular_file(fs::symlink_status(*only / kProgramFile, ec)))
    return only;
  return std::nullopt;
}

UpdateOutcome failed(std::string text) { return {UpdateOutcome::Kind::Failed, std::move(text)}; }

}  // namespace

UpdateOutcome check_and_stage_update(const UpdateSettings& st) {
  std::vector<std::string> endpoints;
  for (const auto& e : st.endpoints)
    if (!e.empty()) endpoints.push_back(e);
  if (endpoints.empty()) return failed(kNoFeed);
  if (st.pubkey.empty()) return failed(kNoKey);
  auto key = parse_public_key(st.pubkey);
  if (!key) return failed(key.error());
  auto current = parse_version(st.current_version);
  if (!current) return failed("this build's version \"" + st.current_version + "\" is not a version");
  const std::string platform = st.target + "-" + st.arch;

  std::optional<Offer> offer;
  std::string last_error;
  // The first valid manifest decides, even if it offers nothing newer; later endpoints are tried
  // only after a failed fetch or an invalid manifest. If none works, the last error is reported.
  for (const auto& e : endpoints) {
    auto text = fetch_manifest(endpoint_url(st, e), st.fetch, st.user_agent);
    if (!text) {
      last_error = text.error();
      continue;
    }
    auto o = read_manifest(text.value(), platform);
    if (!o) {
      last_error = o.error();
      continue;
    }
    offer = std::move(o.value());
    break;
  }
  if (!offer) return failed(last_error);
  // Compared before the platform is looked at, so a feed without a package for this platform is an
  // error only when its version is newer.
  if (compare_versions(offer->parsed, *current) <= 0) return {UpdateOutcome::Kind::UpToDate, {}};
  if (!offer->url) return failed("The update feed offers no package for " + platform + ".");

  // What the signature says about the version, before anything is downloaded.
  auto sig = parse_signature(*offer->signature);
  if (!sig) return failed(sig.error());
  // Must come before trusted_field: until this passes, the comment's version could be anyone's
  // text.
  if (auto signer = verify_trusted_comment(sig.value(), key.value()); !signer) return failed(signer.error());
  auto signed_text = trusted_field(sig.value(), "version");
  if (!signed_text) return failed("The update's signature does not name its version.");
  auto signed_version = parse_version(*signed_text);
  // A manifest offering 2.0.0 with a signature made for 1.5.0 stops here.
  if (!signed_version || compare_versions(*signed_version, offer->parsed) != 0)
    return failed("The update's signed version (" + *signed_text + ") does not match the version offered (" +
                  offer->version + ").");

  // Held until return, through download and commit. The record is read only now because another
  // check may have staged something during the feed request; with 1.5.0 staged and 1.4.0 offered,
  // 1.5.0 is reported and nothing is downloaded.
  auto lock = UpdateLock::acquire(st.folder, st.in_process);
  if (!lock) return failed(lock.error());
  if (auto staged = read_staged(st.folder)) {
    auto sv = parse_version(staged->version);
    if (sv && compare_versions(*sv, offer->parsed) >= 0) return {UpdateOutcome::Kind::Staged, staged->version};
  }
  // Runs before the new folder exists; the record does not name that folder until the commit, so a
  // later sweep would delete it.
  sweep_releases(st.folder);
  auto release = new_release_folder(st.folder);
  if (!release) return failed(release.error());
  // Each failure from here on goes through this, so a partial release folder is removed and the
  // earlier staged update stays recorded.
  auto abandon = [&](std::string why) {
    std::error_code ec;
    fs::remove_all(release.value(), ec);
    return failed(std::move(why));
  };
  fs::path package = release.value() / "package";
  if (auto got = download_package(*offer->url, package, st.fetch, st.user_agent, st.progress); !got)
    return abandon(got.error());
  // The bytes are verified before extract_package reads them.
  if (auto verified = verify_file(package, sig.value(), key.value()); !verified) return abandon(verified.error());
  fs::path files = release.value() / "files";
  std::error_code ec;
  if (!fs::create_directory(files, ec)) return abandon("The update's staging folder could not be made.");
  if (auto unpacked = extract_package(package, files, st.extract); !unpacked) return abandon(unpacked.error());
  fs::remove(package, ec);
  auto root = program_root(files);
  if (!root) return abandon("The update package holds no " OV_PRODUCT_NAME " program.");
  if (auto recorded = commit_staged(st.folder, offer->version, release.value(), *root); !recorded)
    return abandon(recorded.error());
  return {UpdateOutcome::Kind::Staged, offer->version};
}

// Takes no lock: the record is replaced by a rename, so a reader sees either the old one or the
// new one whole.
std::optional<std::string> staged_version(const fs::path& folder, const std::string& current_version) {
  auto staged = read_staged(folder);
  if (!staged) return std::nullopt;
  auto sv = parse_version(staged->version);
  auto cv = parse_version(current_version);
  if (!sv || !cv || compare_versions(*sv, *cv) <= 0) return std::nullopt;
  return staged->version;
}

InstallAtLaunch install_staged_update(const fs::path& folder, const std::string& current_version,
                                      const fs::path& program_folder) {
  std::error_code ec;
  // Checked first because acquiring the lock creates the folder and the lock file, which a launch
  // with nothing staged does not need.
  if (!fs::exists(folder / "staged.json", ec)) return {};
  // No mutex is passed, so a busy lock is refused at once and the launch does not wait.
  auto lock = UpdateLock::acquire(folder);
  if (!lock) return {"[updater] a staged update is being changed by another copy; it is installed at a later launch", {}};
  auto staged = read_staged(folder);
  if (!staged) return {};
  auto sv = parse_version(staged->version);
  auto cv = parse_version(current_version);
  // An equal version counts as stale too, which also clears a record left when an earlier launch
  // swapped the folders but stopped before clearing it.
  if (!sv || !cv || compare_versions(*sv, *cv) <= 0) {
    clear_staged(folder);
    return {};
  }
  const std::string& v = staged->version;
  if (!fs::exists(program_folder / kInstallMarker, ec))
    return {"[updater] " + v + " is staged in " + staged->root.string() + "; this copy runs from a build folder (" +
                program_folder.string() + "), which is never replaced",
            {}};
  fs::path parent = program_folder.parent_path();
  // The renames change entries in the parent, and removing the old copy changes the program folder
  // itself, so both need write access.
  if (access(program_folder.c_str(), W_OK) != 0 || access(parent.c_str(), W_OK) != 0)
    return {"[updater] " + v + " is staged, but " + program_folder.string() +
                " cannot be written by this user; it was not installed",
            {}};
  std::string name = program_folder.filename().string();
  // Made beside the program folder so that the later renames stay within one directory.
  std::string tmpl = (parent / ("." + name + ".new-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return {"[updater] " + v + " could not be installed: " + parent.string() + " cannot be written", {}};
  fs::path fresh = tmpl;
  // Copied, not moved: the updates folder may be on another filesystem, where rename fails, and a
  // failed install leaves the staged release for the next launch.
  fs::copy(staged->root, fresh, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  // Without the marker, the next update would take this copy for a build folder and refuse to
  // replace it.
  if (!ec && !fs::exists(fresh / kInstallMarker)) {
    std::FILE* f = std::fopen((fresh / kInstallMarker).c_str(), "wx");
    if (f) std::fclose(f);
  }
  if (ec) {
    std::error_code rm;
    fs::remove_all(fresh, rm);
    return {"[updater] " + v + " could not be installed: " + ec.message(), {}};
  }
  // Reuses the random suffix. For "app", ".app.new-Ab12Cd" has 3 + 6 = 9 characters before it,
  // giving ".app.old-Ab12Cd".
  fs::path old = parent / ("." + name + ".old-" + fresh.filename().string().substr(name.size() + 6));
  if (std::rename(program_folder.c_str(), old.c_str()) != 0) {
    fs::remove_all(fresh, ec);
    return {"[updater] " + v + " could not be installed: the program folder could not be moved aside", {}};
  }
  // Between the two renames the program's path does not exist, so a failure here moves the old
  // folder back first.
  if (std::rename(fresh.c_str(), program_folder.c_str()) != 0) {
    (void)std::rename(old.c_str(), program_folder.c_str());
    fs::remove_all(fresh, ec);
    return {"[updater] " + v + " could not be installed: the new program folder could not be moved in", {}};
  }
  // A failed removal is ignored, as the new program is already in place.
  fs::remove_all(old, ec);
  clear_staged(folder);
  return {"[updater] installed " + v, program_folder / kProgramFile};
}

}  // namespace ov::update
