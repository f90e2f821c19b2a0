/*
 * request queues at most one call on the event loop, and that call draws only if now has not
 * already cleared pending_.
 */
#include "kit/queued_render.hpp"

namespace qv {

void QueuedRender::request() {
  if (pending_) return;
  pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (pending_) now();
      },
      Qt::QueuedConnection);
}

void QueuedRender::now() {
  pending_ = false;
  render_();
}

}  // namespace qv
