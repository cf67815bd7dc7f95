#pragma once

class AppServices;
class EpgGridNotifier;

// The guide grid's state of the run: created the first time it is read, over the services'
// catalogue, active profile and settings, and kept (owned by the services) for the whole run, so
// the window, zoom and favourites filter survive leaving the guide. Null without services.
EpgGridNotifier *epgGridProvider(AppServices *services);
// The same for the running application's services.
EpgGridNotifier *epgGridProvider();
