/*
 * Loads a fixed list of asset files from one directory into memory when constructed, then looks
 * them up by URL path while serving.
 */
#include "page_assets.h"

#include "text_file.h"

namespace qv {
namespace {

// Only these names are served: a URL never names a path of its own.
struct KnownAsset {
  const char* name;
  const char* contentType;
};
constexpr KnownAsset kKnownAssets[] = {
    {"logo.jpg", "image/jpeg"},
    {"page-font.css", "text/css; charset=utf-8"},
    {"page-font-regular.woff2", "font/woff2"},
    {"page-font-bold.woff2", "font/woff2"},
    {"page-font-LICENSE.txt", "text/plain; charset=utf-8"},
};

}  // namespace

PageAssets::PageAssets(const std::filesystem::path& directory) {
  for (const KnownAsset& asset : kKnownAssets) {
    // A file that cannot be read is simply left out of the map, so find returns nullptr for its
    // URL.
    if (auto body = readWholeFile(directory / asset.name)) {
      files_.emplace(asset.name, File{asset.contentType, std::move(*body)});
    }
  }
}

const PageAssets::File* PageAssets::find(std::string_view url) const {
  if (!url.starts_with(kUrlPrefix)) return nullptr;
  // The transparent comparator lets the string_view suffix search the map without building a
  // std::string; e.g. "/assets/logo.jpg" looks up "logo.jpg".
  const auto found = files_.find(url.substr(kUrlPrefix.size()));
  return found == files_.end() ? nullptr : &found->second;
}

}  // namespace qv
