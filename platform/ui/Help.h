// The help viewer: a window of our own showing one topic of a help file;
// Escape closes it.
//
// Help file format (UTF-8 text):
//   <magic> 1                    first line (the magic: Identity.h)
//   @topic <number> <title>      starts a topic; the lines up to the next
//   ...                          @topic line (or the end) are its text
// Lines beginning with '#' outside a topic's text are comments.
#pragma once

#include <map>
#include <optional>

#include "SysUtils.h"

struct THelpTopic {
  String Title;
  String Text;
};

// Parses a help file's content; nullopt when it is not a help file.
std::optional<std::map<int, THelpTopic>> ParseHelp(const String& content);

// Opens file at topic context: true when shown. A missing or unreadable
// file, or one without that topic, gives a message naming it.
bool ShowHelpTopic(const String& file, int context);

// Sees each request of ShowHelpTopic first (a test's scripted user,
// DialogScript.h); returning true keeps the viewer closed: the file is still
// read and its errors shown, and a topic found counts as shown.
using THelpRequestFunction = bool (*)(const String& file, int context);
extern THelpRequestFunction HelpRequestFunction;

// Makes ShowHelpTopic the application's help viewer (Application->HelpContext);
// called at start-up.
void RegisterHelpViewer();
