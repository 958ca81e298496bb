#pragma once
// Drops from other programs on `widget` never reach a page: a song file
// goes to the widget's song handler (SetSongDropHandler), anything else
// does nothing.  Every view of the factory has this already.
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace velmora {

void InterceptDrops(GtkWidget* widget);
void SetSongDropHandler(GtkWidget* widget, std::function<void(const std::string&)> onSong);

}  // namespace velmora
