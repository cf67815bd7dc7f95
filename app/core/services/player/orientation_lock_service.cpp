/*
 * Supplies the one shared service object, built on first use.
 */
#include "core/services/player/orientation_lock_service.h"

OrientationLockService &OrientationLockService::instance()
{
    static OrientationLockService service;
    return service;
}
