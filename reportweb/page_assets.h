#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace qv {

// The files that the pages load beside themselves, from the program's assets
// directory: the logo and the page font (its subsets, their stylesheet and
// licence). They are read once, when the server starts; a file that is
// missing then is not served (its URL answers 404), and the pages fall back
// to what the browser has.
class PageAssets {
 public:
  struct File {
    std::string contentType;
    std::string body;
  };

  // The URL path under which every asset is served.
  static constexpr std::string_view kUrlPrefix = "/assets/";

  PageAssets() = default;
  explicit PageAssets(const std::filesystem::path& directory);

  // The asset at a URL path ("/assets/logo.jpg"), or nullptr for any path
  // that is not one of the known files.
  const File* find(std::string_view url) const;

 private:
  std::map<std::string, File, std::less<>> files_;
};

}  // namespace qv
