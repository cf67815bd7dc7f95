#pragma once

class EpgNotifier;
class AppServices;

// The now/next cache of the run: created the first time it is read, over the container's
// catalogue, active profile and sync, and kept (a child of the container) for the whole run.
// Null when there is no container.
EpgNotifier *epgProvider(AppServices *container);
// The same for the running application's container.
EpgNotifier *epgProvider();
