/*
 * Maps URL schemes to functions that open byte sources, and keeps a per-thread purpose that such a
 * function can ask for while it runs.
 */
#include "core/io/byte_source.h"

#include "core/utils/concurrency/locked_map.h"

namespace {

// Built on first use, so a scheme can be registered even during static initialisation.
LockedMap<QString, ByteSources::Opener> &openers()
{
    static LockedMap<QString, ByteSources::Opener> instance;
    return instance;
}

thread_local ByteSources::Purpose t_purpose = ByteSources::Purpose::Playback;

QString schemeOf(QStringView url)
{
    const qsizetype colon = url.indexOf(u"://");
    return colon > 0 ? url.left(colon).toString() : QString();
}

} // namespace

namespace ByteSources {

void registerScheme(const QString &scheme, Opener opener) { openers().insert(scheme, std::move(opener)); }

QStringList schemes() { return openers().keys(); }

bool handles(QStringView url)
{
    const QString scheme = schemeOf(url);
    return !scheme.isEmpty() && openers().contains(scheme);
}

std::unique_ptr<ByteSource> open(const QString &url)
{
    // A local copy, so registering the scheme again does not replace the opener while it runs.
    const Opener opener = openers().value(schemeOf(url));
    if (!opener)
        throw ByteSourceError(QStringLiteral("No reader for this address"));
    auto source = opener(url);
    if (!source)
        throw ByteSourceError(QStringLiteral("The file could not be opened"));
    return source;
}

Purpose currentPurpose() { return t_purpose; }

PreviewReads::PreviewReads()
    : m_previous(t_purpose)
{
    t_purpose = Purpose::Preview;
}

// Restoring the earlier value lets scopes nest; a scope must end on the thread that began it, in
// reverse order.
PreviewReads::~PreviewReads() { t_purpose = m_previous; }

} // namespace ByteSources
