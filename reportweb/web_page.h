#pragma once

#include <map>
#include <optional>
#include <string>

#include "browser_family.h"

namespace qv {

class WebSession;

// The fields of a submitted page form, by control name.
using FormFields = std::map<std::string, std::string>;

// A server-side page: its controls' state, its handlers, and its HTML. The
// browser submits the form's fields and one event (a button, a link, a menu
// entry); the page takes the fields, runs the event's handler and is drawn.
class WebPage {
 public:
  explicit WebPage(WebSession& session) : session_(session) {}
  virtual ~WebPage() = default;
  WebPage(const WebPage&) = delete;
  WebPage& operator=(const WebPage&) = delete;

  virtual BrowserSupport browserSupport() const { return BrowserSupport::ReportPages; }
  virtual std::string title() const = 0;
  // Takes the submitted values into the page's controls.
  virtual void applyFields(const FormFields& /*fields*/) {}
  // Runs the handler of `event` (with its argument, such as a clicked
  // value); false when the page has no such event.
  virtual bool handleEvent(const std::string& /*event*/, const std::string& /*argument*/) { return false; }
  // The HTML of the page right of the menu frame.
  virtual std::string renderContent() = 0;

  // The result on view as a CSV file: its name and its text; nullopt when
  // the page shows none.
  struct Download {
    std::string fileName;
    std::string text;
  };
  virtual std::optional<Download> csvDownload() { return std::nullopt; }

 protected:
  WebSession& session_;
};

}  // namespace qv
