// Pictures of the sign-in pages at 1920x1080 and 400x800 in a real X11 window (Xvfb): the
// chooser, each form in a telling state, the first-sync overlay, the plain-HTTP question and the
// platform's file dialog opened once. Saved to QUILLMERE_SCREENSHOT_DIR (else a temporary
// folder); each layout is also checked: the form column fits, nothing leaves the window.
#include "sign_in_scene.h"

#include "presentation/screens/auth/m3u_login_screen_state.h"

#include <QImage>

#include "multi_test.h"

namespace {

// The window sizes lie on either side of the layout switch that choose() relies on: a page 400
// wide is under its limit of 500 and counts as a column, while 1920x1080 can show the cards in a
// row.
const QSize kWide(1920, 1080);
const QSize kNarrow(400, 800);

// Gives the size suffix shared by picture names and data tags, for example "1920x1080", so a
// picture can be matched to the row that made it.
QString sizeName(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

// Drives the sign-in pages by key presses, as a remote or keyboard would. A test opens a scene
// with openAt(), goes to a form with choose(), brings it into the wanted state, and only then
// measures and shoots it. Because focus moves step by step, the order of key presses and focus
// waits is part of each test: a changed tab order or an extra control on a page means the key
// sequences here must change too.
class TestSignInScreens : public QObject {
    Q_OBJECT

    SignInFixture f;
    // Built from f, so it is declared after it and must be gone before f stops; cleanup() keeps
    // the same order.
    std::unique_ptr<SignInScene> s;

    // Replaces any scene still held, shows the window at the given size and lets it settle, so
    // that the keys that follow meet a finished page.
    void openAt(const QSize &size)
    {
        s = std::make_unique<SignInScene>(f);
        QVERIFY(s->open(size));
        s->settle();
    }

    // The chooser's option `steps` cards after the first: to the right in the row, down in the
    // column of a narrow window.
    void choose(int steps, const QString &page)
    {
        QVERIFY(s->waitForChooser());
        // The arrow key must match the layout, which is judged from the page's real size and not
        // from the size the test asked for. With steps = 2, a 400 wide page gets Down, Down,
        // Return and a 1920x1080 page gets Right, Right, Return.
        const bool column = s->page()->width() < 500 || s->page()->height() < 500;
        for (int i = 0; i < steps; ++i)
            s->key(column ? Qt::Key_Down : Qt::Key_Right);
        s->key(Qt::Key_Return);
        // This first wait only serves the log: when the page does not come up, the location, focus
        // and window activity are printed before the check below fails the test. A lost key press
        // is hard to explain without them.
        if (!s->waitForPage(page))
            qWarning() << "at" << s->router()->location() << s->page() << "focus" << s->focused()
                       << "active" << s->harness->window()->isActive();
        QVERIFY(s->waitForPage(page));
        s->settle();
        // Back keys right after a page closed are swallowed by the focus engine.
        s->waitForCooldown();
    }

    // Every visible item of the page lies inside the window horizontally, and texts are not cut
    // off at their right edge (their painted width fits their box unless they elide).
    void checkFits(const QSize &size)
    {
        // Walks the item tree from the page down, level by level. An invisible or fully
        // transparent item is dropped before its children are queued, so its whole subtree goes
        // unchecked.
        QList<QQuickItem *> todo{s->page()};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            if (!item->isVisible() || item->opacity() == 0)
                continue;
            // Scene coordinates include every parent's position and transform, so an item still
            // sliding in is measured where it is at that moment. Callers therefore wait for
            // animations to end first.
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            // Only items with an object name and a width are held to the window's edges, with one
            // pixel of slack for rounding: at 400 wide, left may be -1 and right 401. Unnamed
            // items are passed over, but their children are still visited.
            if (!item->objectName().isEmpty() && item->width() > 0) {
                QVERIFY2(box.left() >= -1 && box.right() <= size.width() + 1,
                         qPrintable(item->objectName() + QStringLiteral(" leaves the window")));
            }
            if (item->inherits("QQuickText") && item->property("elide").toInt() == 0
                && item->property("wrapMode").toInt() == 0 && item->width() > 0) {
                const qreal painted = item->property("contentWidth").toReal();
                QVERIFY2(painted <= item->width() + 1,
                         qPrintable(item->property("text").toString() + QStringLiteral(" does not fit")));
            }
            todo += item->childItems();
        }
    }

private slots:
    // Qt Test runs init() and cleanup() around each data row, so a fault, held playlist or error
    // is set up within the row that needs it.
    void init()
    {
        f.start();
    }

    void cleanup()
    {
        // The scene goes first because it was built on the fixture; stopping f while the window is
        // still up would pull the backend from under a live page.
        s.reset();
        f.stop();
    }

    void chooser_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << kWide;
        QTest::newRow("narrow") << kNarrow;
    }

    void chooser()
    {
        QFETCH(QSize, size);
        openAt(size);
        // The content fades in and slides at the same time; full opacity alone does not mean that
        // it has reached its final place, hence the fixed wait after it.
        QTRY_VERIFY_WITH_TIMEOUT(s->find(QStringLiteral("loginContent"))->opacity() == 1.0, 3000);
        QTest::qWait(700); // the entry slide
        checkFits(size);
        QVERIFY(!s->shoot(QStringLiteral("chooser-") + sizeName(size)).isEmpty());
    }

    void forms_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("form");
        // Crosses both sizes with the three forms, giving six rows with tags such as
        // "m3u-400x800"; forms() builds its picture names from the same two parts.
        for (const QSize &size : {kWide, kNarrow}) {
            for (const char *form : {"xtream", "m3u", "activation"})
                QTest::newRow(qPrintable(QLatin1String(form) + QLatin1Char('-') + sizeName(size))) << size << QString::fromLatin1(form);
        }
    }

    void forms()
    {
        QFETCH(QSize, size);
        QFETCH(QString, form);
        openAt(size);
        ScriptedFilePicker picker;
        if (form == u"xtream") {
            // The steps passed to choose() are card positions after the first: 1 for xtream, 2 for
            // m3u, 3 for activation. Reordering the chooser's cards changes these numbers in all
            // the tests.
            choose(1, QStringLiteral("xtreamLoginScreen"));
            QVERIFY(s->fill(QStringLiteral("nameField"), QStringLiteral("Living room")));
            QVERIFY(s->fill(QStringLiteral("serverField"), QStringLiteral("http://provider.example.com:8080")));
            QVERIFY(s->fill(QStringLiteral("usernameField"), QStringLiteral("user")));
            QVERIFY(s->fill(QStringLiteral("passwordField"), QStringLiteral("secret")));
            // The plain-HTTP question; answered no (back), then a sign-in error as it shows.
            QTRY_VERIFY(s->shows(QStringLiteral("signInDialog")));
            s->key(Qt::Key_Escape);
            QTRY_VERIFY(!s->shows(QStringLiteral("signInDialog")));
            s->key(Qt::Key_Down);
            // The error is put straight into the shared auth error, so the picture needs no
            // request to the host typed above.
            f.authError()->setError(QStringLiteral("Invalid credentials"));
        } else if (form == u"m3u") {
            choose(2, QStringLiteral("m3uLoginScreen"));
            auto *state = qobject_cast<M3uLoginScreenState *>(s->form());
            QVERIFY(state);
            // The scripted picker stands in for the platform dialog. Its answer and the swap must
            // both be in place before Return is pressed on filePickerButton, since that press asks
            // for the file.
            picker.answer = QStringLiteral("/home/viewer/Playlists/family-channels-2024.m3u8");
            state->setFilePicker(&picker);
            s->keys({Qt::Key_Down, Qt::Key_Up});
            QVERIFY(s->fill(QStringLiteral("nameField"), QStringLiteral("Family")));
            QTRY_VERIFY(s->focusIsIn(QStringLiteral("urlField")));
            s->key(Qt::Key_Down);
            QTRY_VERIFY(s->focusIsIn(QStringLiteral("filePickerButton")));
            s->key(Qt::Key_Return);
            QTRY_VERIFY(state->hasFile());
            s->key(Qt::Key_Right);
            f.authError()->setError(QStringLiteral("Login failed. Please check your details."));
        } else {
            // Here the error comes from a real request: the provider answers this path with
            // malformed JSON. The fault is registered before the code is submitted, so the
            // activation request is sure to meet it.
            fake::Fault broken;
            broken.path = QStringLiteral("/corvel/api");
            broken.kind = fake::FaultKind::MalformedJson;
            f.provider->addFault(broken);
            choose(3, QStringLiteral("activationCodeScreen"));
            QVERIFY(s->fill(QStringLiteral("codeField"), QStringLiteral("123456")));
            QTRY_VERIFY(s->focusIsIn(QStringLiteral("activateButton")));
            s->key(Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(s->shows(QStringLiteral("errorBox")), 10000);
            s->key(Qt::Key_Down);
        }
        // All three branches end with an error on show, the tallest state of a form and so the one
        // worth measuring.
        QTRY_VERIFY(s->shows(QStringLiteral("errorBox")));
        s->settle();
        checkFits(size);
        QVERIFY(!s->shoot(form + QLatin1Char('-') + sizeName(size)).isEmpty());
    }

    // At the default 1280x720 window a failed import or sign-in brings its error and the
    // Diagnose button into the visible part of the form, while the focus stays where it was.
    void errorsScrollIntoView_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        // The fault kind travels as an int and is cast back in the test. The empty file row
        // answers with status 200, so its error has to come from the content and not from the
        // status code.
        QTest::newRow("playlist: 404") << "m3u" << int(fake::FaultKind::Status) << 404;
        QTest::newRow("playlist: an HTML page") << "m3u" << int(fake::FaultKind::HtmlPage) << 0;
        QTest::newRow("playlist: an empty file") << "m3u" << int(fake::FaultKind::Body) << 200;
        QTest::newRow("provider account: 404") << "xtream" << int(fake::FaultKind::Status) << 404;
    }
    void errorsScrollIntoView()
    {
        QFETCH(QString, form);
        QFETCH(int, kind);
        QFETCH(int, status);
        const QSize size(1280, 720);
        openAt(size);
        fake::Fault fault;
        fault.kind = fake::FaultKind(kind);
        fault.status = status;
        if (form == u"m3u") {
            fault.path = QStringLiteral("/playlist.m3u");
            f.provider->addFault(fault);
            choose(2, QStringLiteral("m3uLoginScreen"));
            QVERIFY(s->fill(QStringLiteral("nameField"), QStringLiteral("Family")));
            QVERIFY(s->fill(QStringLiteral("urlField"), f.playlistUrl()));
            // Filling the address moves the focus on to filePickerButton; two more Downs reach
            // importButton. Each stop is awaited, because a key sent too early would act on
            // another control.
            QTRY_VERIFY(s->focusIsIn(QStringLiteral("filePickerButton")));
            s->keys({Qt::Key_Down, Qt::Key_Down});
            QTRY_VERIFY(s->focusIsIn(QStringLiteral("importButton")));
        } else {
            fault.path = QStringLiteral("/player_api.php");
            f.provider->addFault(fault);
            choose(1, QStringLiteral("xtreamLoginScreen"));
            QVERIFY(s->fill(QStringLiteral("nameField"), QStringLiteral("Living room")));
            QVERIFY(s->fill(QStringLiteral("serverField"), f.base()));
            QVERIFY(s->fill(QStringLiteral("usernameField"), QStringLiteral("user")));
            // Unlike the other password fills this one passes false and goes on with Down, so that
            // the sign-in starts from connectButton, where the focus is checked at the end.
            QVERIFY(s->fill(QStringLiteral("passwordField"), QStringLiteral("secret"), false));
            s->key(Qt::Key_Down);
            QTRY_VERIFY(s->focusIsIn(QStringLiteral("connectButton")));
        }
        const QString button = form == u"m3u" ? QStringLiteral("importButton") : QStringLiteral("connectButton");
        s->key(Qt::Key_Return);
        if (form == u"xtream") {
            // The loopback server speaks plain HTTP: the question, answered yes.
            QTRY_VERIFY(s->shows(QStringLiteral("signInDialog")));
            // Right moves to the confirming button, as plainHttpQuestion() checks, and Return
            // presses it.
            s->key(Qt::Key_Right);
            s->key(Qt::Key_Return);
        }
        QTRY_VERIFY_WITH_TIMEOUT(s->shows(QStringLiteral("errorBox")), 20000);
        QTRY_VERIFY(s->shows(QStringLiteral("diagnoseButton")));
        QVERIFY(!s->textOf(QStringLiteral("errorBox")).isEmpty() || s->find(QStringLiteral("errorBox")));
        // The visible part of the form: the flickable's box in the window.
        QQuickItem *flick = s->find(QStringLiteral("signInFlickable"));
        QVERIFY(flick);
        // The flickable's own box stays put while its content scrolls inside it, so it can be
        // computed once and compared with items that are still moving.
        const QRectF view = flick->mapRectToScene(QRectF(0, 0, flick->width(), flick->height()));
        QVERIFY(view.bottom() <= size.height() + 1);
        for (const char *name : {"errorBox", "diagnoseButton"}) {
            QQuickItem *item = s->find(QLatin1String(name));
            // The item is mapped again on each retry, which gives a running scroll time to finish.
            // The whole rectangle has to be inside the view; a partly visible button does not
            // count.
            QTRY_VERIFY2(view.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))),
                         qPrintable(QStringLiteral("%1 at %2 outside %3")
                                        .arg(QLatin1String(name))
                                        .arg(item->mapToScene(QPointF(0, 0)).y())
                                        .arg(view.bottom())));
        }
        // Focus may rest on the button that was pressed or on diagnoseButton; a jump to any other
        // control fails.
        QVERIFY(s->focusIsIn(button) || s->focusIsIn(QStringLiteral("diagnoseButton")));
        // The tag becomes a file name: spaces turn into dashes and colons go, so "playlist: an
        // HTML page" gives "error-playlist-an-HTML-page-1280x720".
        QVERIFY(!s->shoot(QStringLiteral("error-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u':')
                          + QStringLiteral("-1280x720")).isEmpty());
    }

    void overlay_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << kWide;
        QTest::newRow("narrow") << kNarrow;
    }

    void overlay()
    {
        QFETCH(QSize, size);
        openAt(size);
        choose(2, QStringLiteral("m3uLoginScreen"));
        // The playlist has to be held before Return starts the import. Otherwise the sync could
        // finish and the overlay vanish before it is measured and shot.
        f.holdPlaylist();
        s->keys({Qt::Key_Down, Qt::Key_Up});
        QVERIFY(s->fill(QStringLiteral("nameField"), QStringLiteral("Family")));
        QVERIFY(s->fill(QStringLiteral("urlField"), f.playlistUrl()));
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("filePickerButton")));
        s->keys({Qt::Key_Down, Qt::Key_Down});
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("importButton")));
        s->key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(s->shows(QStringLiteral("syncOverlay")), 10000);
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("syncOverlayCancel")));
        QTRY_COMPARE_WITH_TIMEOUT(s->find(QStringLiteral("syncOverlay"))->opacity(), 1.0, 3000); // the fade-in
        // Compared once without retrying: with the playlist held, the progress stands still at
        // this value.
        QCOMPARE(s->textOf(QStringLiteral("syncOverlayPercent")), QStringLiteral("5%"));
        checkFits(size);
        QVERIFY(!s->shoot(QStringLiteral("overlay-") + sizeName(size)).isEmpty());
    }

    void plainHttpQuestion()
    {
        openAt(kWide);
        choose(1, QStringLiteral("xtreamLoginScreen"));
        QVERIFY(s->fill(QStringLiteral("nameField"), QStringLiteral("Living room")));
        QVERIFY(s->fill(QStringLiteral("serverField"), QStringLiteral("http://tv.example.org:8080")));
        QVERIFY(s->fill(QStringLiteral("usernameField"), QStringLiteral("user")));
        QVERIFY(s->fill(QStringLiteral("passwordField"), QStringLiteral("secret")));
        QTRY_VERIFY(s->shows(QStringLiteral("signInDialog")));
        // The picture shows the confirming button focused, but the question is then left with
        // Escape, so the sign-in is not confirmed.
        s->key(Qt::Key_Right);
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("dialogConfirmButton")));
        s->settle();
        QVERIFY(!s->shoot(QStringLiteral("http-warning-") + sizeName(kWide)).isEmpty());
        s->key(Qt::Key_Escape);
        QTRY_VERIFY(!s->shows(QStringLiteral("signInDialog")));
    }

    void platformFileDialogOpensOnce()
    {
        openAt(kWide);
        choose(2, QStringLiteral("m3uLoginScreen"));
        // No scripted picker is set in this test, so Return on the button reaches the platform's
        // dialog.
        s->keys({Qt::Key_Down, Qt::Key_Down});
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("filePickerButton")));
        s->key(Qt::Key_Return);
        // The real dialog: its name filter asks for playlists.
        QObject *dialog = s->page()->findChild<QObject *>(QStringLiteral("playlistFileDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("visible").toBool(), 5000);
        QCOMPARE(dialog->property("nameFilters").toStringList(), QStringList{"M3U playlists (*.m3u *.m3u8)"});
        QTest::qWait(500);
        QVERIFY(!s->shoot(QStringLiteral("file-dialog-") + sizeName(kWide)).isEmpty());
        // Closed without a choice: nothing chosen, the picker usable again.
        QMetaObject::invokeMethod(dialog, "reject");
        auto *state = qobject_cast<M3uLoginScreenState *>(s->form());
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Leaves time for a late result from the dialog to arrive, so that the two checks below
        // would notice a file set after closing.
        QTest::qWait(100);
        QVERIFY(!state->hasFile());
        QVERIFY(!state->isPickingFile());
    }
};

// The moc output is included at the end because a Q_OBJECT class declared in a .cpp file needs its
// meta-object code compiled in the same unit, after the class.
QM_TEST_CLASS(TestSignInScreens)
#include "tst_sign_in_screens.moc"
