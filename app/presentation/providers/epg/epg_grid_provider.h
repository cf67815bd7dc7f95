#pragma once

class EpgGridNotifier;
class ServiceContainer;

// The guide grid's state of the run: created the first time it is read, over the container's
// catalogue, active profile and settings, and kept (a child of the container) for the whole
// run, so the window, zoom and favourites filter survive leaving the guide. Null when there is
// no container.
EpgGridNotifier *epgGridProvider(ServiceContainer *container);
// The same for the running application's container.
EpgGridNotifier *epgGridProvider();
