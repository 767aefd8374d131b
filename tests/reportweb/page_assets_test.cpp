// The files the pages load: only the known names, read once from the assets
// directory, each with its content type.
#include <fstream>

#include <gtest/gtest.h>

#include "page_assets.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// Four files are written into assets and one beside it; the checks below give which URLs find
// returns a file for, and which it rejects.
TEST(PageAssets, OnlyTheKnownFilesOfTheAssetsDirectoryAreServed) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "assets");
  // notes.txt exists on disk but is missing from the served list, so being present in the
  // directory is not enough to be found.
  for (const char* name : {"logo.jpg", "page-font.css", "page-font-regular.woff2", "notes.txt"}) {
    std::ofstream(dir / "assets" / name) << "content of " << name;
  }
  std::ofstream(dir / "secret.txt") << "not an asset";
  const PageAssets assets(dir / "assets");

  const std::pair<const char*, const char*> served[] = {
      {"/assets/logo.jpg", "image/jpeg"},
      {"/assets/page-font.css", "text/css; charset=utf-8"},
      {"/assets/page-font-regular.woff2", "font/woff2"},
  };
  for (const auto& [url, type] : served) {
    const PageAssets::File* file = assets.find(url);
    ASSERT_NE(file, nullptr) << url;
    EXPECT_EQ(file->contentType, type);
    EXPECT_EQ(file->body, "content of " + std::string(url).substr(8));
  }
  // Rejected in turn: a file on disk with an unknown name, a known-looking name with no file, a
  // path climbing out of assets, the directory itself, a URL without the prefix, a trailing slash,
  // and the wrong letter case.
  for (const char* url : {"/assets/notes.txt", "/assets/page-font-bold.woff2", "/assets/../secret.txt",
                          "/assets/", "/logo.jpg", "/assets/logo.jpg/", "/assets/LOGO.JPG"}) {
    EXPECT_EQ(assets.find(url), nullptr) << url << ": unknown, missing, or outside the assets";
  }
}

}  // namespace
}  // namespace qv
