#pragma once

#include <QString>
#include <QUrl>

class AppRouter;

// The sign-in pages of the QML module Quillmere.Auth and the routes that build them.
namespace SignInScreens {

// The page of a screen name ("LoginScreen", ...); empty for a screen that is not a sign-in page.
QUrl componentUrl(const QString &screen);
// Gives the router the pages of "/login", "/login/xtream", "/login/m3u" and "/login/activation".
void registerWith(AppRouter &router);

} // namespace SignInScreens
