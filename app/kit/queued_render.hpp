#pragma once
// A view's one redraw per turn of the event loop: however many changes its models told of in a
// turn, the view draws once, when control is back in the loop, from what the models hold then.

#include <QObject>

#include <functional>

namespace qv {

class QueuedRender : public QObject {
 public:
  QueuedRender(QObject* parent, std::function<void()> render) : QObject(parent), render_(std::move(render)) {}

  // Asks for the redraw; asking again before it ran adds nothing.
  void request();
  // Draws now, in place of a redraw asked for.
  void now();
  bool isPending() const { return pending_; }

 private:
  std::function<void()> render_;
  bool pending_ = false;
};

}  // namespace qv
