#include "app/window/gtk_dispatch_source.h"

#include <glib-unix.h>

namespace morvane {

GtkDispatchSource::GtkDispatchSource(WakePipe& wake, QueueDispatcher& dispatcher, WebPageHost& page)
    : wake_(wake), dispatcher_(dispatcher), page_(page) {
    source_ = g_unix_fd_add(wake_.ReadFd(), G_IO_IN, OnWake, this);
    // Without recursion GLib would not dispatch the source again until an
    // open question is answered, and the lines would stand still.
    g_source_set_can_recurse(g_main_context_find_source_by_id(nullptr, source_), TRUE);
}

GtkDispatchSource::~GtkDispatchSource() {
    g_source_remove(source_);
}

gboolean GtkDispatchSource::OnWake(gint, GIOCondition, gpointer self) {
    auto* source = static_cast<GtkDispatchSource*>(self);
    source->wake_.Drain();
    // Status lines and questions of the watch thread, also while a question
    // of the window waits for the operator; a click waits while a question
    // of the watch thread is open.
    source->page_.RunHoldingEvents([source] { source->dispatcher_.RunPending(); });
    return G_SOURCE_CONTINUE;
}

}  // namespace morvane
