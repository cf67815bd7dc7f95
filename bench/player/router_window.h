#pragma once

// The router's pages in a shown window, as the application shows them (animations off), for
// benchmarks that push player routes.
#include <QSize>
#include <memory>

class AppRouter;
class QQuickView;

namespace benchplayer {

// Null (with a message on stderr) when the router view did not load.
std::unique_ptr<QQuickView> openRouterWindow(AppRouter &router, QSize size);

} // namespace benchplayer
