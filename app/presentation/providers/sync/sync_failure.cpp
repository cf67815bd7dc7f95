/*
 * Turns a caught exception into one display text by rethrowing it, so that the handlers choose the
 * wording by type; whichever one runs, its text passes through redaction.
 */
#include "presentation/providers/sync/sync_failure.h"

#include "core/logging/redaction.h"
#include "core/network/http_client.h"
#include "data/database/database_error.h"
#include "data/datasources/remote/xmltv/epg_data.h"
#include "data/datasources/remote/xtream/xtream_error.h"

QString syncFailureText(std::exception_ptr failure)
{
    QString text;
    try {
        // Needs a non-null pointer; rethrowing a null one is undefined behaviour.
        std::rethrow_exception(failure);
    } catch (const SectionFailed &e) {
        text = e.message();
    } catch (const HttpError &e) {
        text = e.toString();
    } catch (const XtreamError &e) {
        text = e.toString();
    } catch (const EpgError &e) {
        text = e.toString();
    } catch (const DatabaseError &e) {
        text = QStringLiteral("DatabaseError: ") + e.safeMessage();
    } catch (const std::exception &e) {
        // Handlers are tried in order, so this general one stays below the specific types.
        text = QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Exception: unknown failure");
    }
    return Redaction::redact(text);
}
