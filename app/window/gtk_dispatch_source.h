#pragma once
// The dispatcher's work on GTK's main loop: a source on the wake pipe that
// runs the queued work whenever another thread queued some. It may recurse:
// a question waits for the operator in a loop of its own, run from this
// source's dispatch, and the lines go on changing meanwhile.
#include <glib.h>

#include "app/common/wake_pipe.h"
#include "app/station/queue_dispatcher.h"
#include "app/window/web_page_host.h"

namespace morvane {

class GtkDispatchSource {
public:
    // The page holds its events while a question of the watch thread is open.
    GtkDispatchSource(WakePipe& wake, QueueDispatcher& dispatcher, WebPageHost& page);
    ~GtkDispatchSource();
    GtkDispatchSource(const GtkDispatchSource&) = delete;
    GtkDispatchSource& operator=(const GtkDispatchSource&) = delete;

private:
    static gboolean OnWake(gint fd, GIOCondition condition, gpointer self);

    WakePipe& wake_;
    QueueDispatcher& dispatcher_;
    WebPageHost& page_;
    guint source_ = 0;
};

}  // namespace morvane
