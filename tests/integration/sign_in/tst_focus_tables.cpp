// The focus tables of the three sign-in forms, key by key through the focus engine, in each of
// their states: nothing special, busy, an error shown, a file chosen, the first-sync overlay.
#include "sign_in_fixture.h"

#include "presentation/screens/auth/activation_code_screen_state.h"
#include "presentation/screens/auth/m3u_login_screen_state.h"
#include "presentation/screens/auth/xtream_login_screen_state.h"

#include "multi_test.h"

namespace {

// The key names used in the step tables. An unknown name gives 0, which moves() turns into a
// failure naming the step, so a typo in a table cannot pass as a key that does nothing.
int keyOf(const QString &name)
{
    if (name == u"up")
        return Qt::Key_Up;
    if (name == u"down")
        return Qt::Key_Down;
    if (name == u"left")
        return Qt::Key_Left;
    if (name == u"right")
        return Qt::Key_Right;
    if (name == u"back")
        return Qt::Key_Escape;
    if (name == u"select")
        return Qt::Key_Return;
    return 0;
}

} // namespace

// moves() is the main table: make() builds and starts a form, enter() puts it into a condition,
// then every step sets its own starting index, sends one key and compares where the focus or the
// route ended. The other tests cover what the table cannot express: a form that can pop, the focus
// at start, and controls that vanish under the focus.
class TestSignInFocusTables : public QObject {
    Q_OBJECT

    SignInFixture f;
    std::unique_ptr<SignInFormState> form;
    // Forms get a plain pointer to this picker, so it lives as long as the test object and
    // cleanup() drops the form first. The answer carries over from one test to the next; a test
    // that picks a file sets it beforehand.
    ScriptedFilePicker picker;

    // Any kind other than "xtream" and "m3u" gives the activation form. The form is already
    // started on return, so a test that must watch the start itself has to build its form by hand,
    // as initialFocus() does.
    void make(const QString &kind)
    {
        if (kind == u"xtream")
            form = std::make_unique<XtreamLoginScreenState>(f.services(), f.nav.navigation());
        else if (kind == u"m3u")
            form = std::make_unique<M3uLoginScreenState>(f.services(), f.nav.navigation());
        else
            form = std::make_unique<ActivationCodeScreenState>(f.services(), f.nav.navigation());
        form->start();
    }

    // Brings the form into the named state.
    void enter(const QString &kind, const QString &condition)
    {
        if (condition == u"busy") {
            if (kind == u"activation") {
                // An exchange that is never answered.
                fake::Fault hold;
                // The fixture points the vendor URL at the fake provider, so the code exchange
                // arrives on this path. The fault has to be in place before activate() sends the
                // request.
                hold.path = QStringLiteral("/corvel/api");
                hold.kind = fake::FaultKind::Silence;
                f.provider->addFault(hold);
                auto *activation = static_cast<ActivationCodeScreenState *>(form.get());
                activation->setCode(QStringLiteral("123456"));
                activation->activate();
                // Checked without waiting: activate() must have set the loading state by the time
                // it returns.
                QVERIFY(activation->isLoading());
            } else {
                // The other two forms take their busy state from the shared auth state, so setting
                // it is enough and no login request is made.
                f.authState()->setState(AuthState::Loading);
            }
        } else if (condition == u"error") {
            f.authError()->setError(QStringLiteral("Invalid credentials"));
        } else if (condition == u"refused" || condition == u"servererror") {
            // Both conditions send the same code. Without a fault the fake service refuses it;
            // with the fault it answers 500. The tables tell the two apart: Down from 1 reaches 2
            // after a refusal, but 4 after a server error. The cast below is unchecked, so only
            // activation rows may use these conditions.
            if (condition == u"servererror") {
                fake::Fault broken;
                broken.path = QStringLiteral("/corvel/api");
                broken.kind = fake::FaultKind::Status;
                broken.status = 500;
                f.provider->addFault(broken);
            }
            auto *activation = static_cast<ActivationCodeScreenState *>(form.get());
            activation->setCode(QStringLiteral("000000"));
            activation->activate();
            QTRY_VERIFY_WITH_TIMEOUT(!activation->isLoading(), 10000);
            QVERIFY(activation->hasError());
        } else if (condition == u"file") {
            auto *m3u = static_cast<M3uLoginScreenState *>(form.get());
            // Nothing creates this file: the form only has to take over the path the picker
            // answers. As the cast above is unchecked, "file" belongs to m3u rows only.
            picker.answer = QStringLiteral("/media/lists/tv.m3u");
            m3u->setFilePicker(&picker);
            m3u->pickFile();
            QTRY_VERIFY(m3u->hasFile());
        } else if (condition == u"overlay") {
            if (kind == u"m3u") {
                // The overlay of this form shows only for its own first synchronisation.
                f.holdPlaylist();
                // The name and address are set before the import, as a user would fill them in.
                // The held playlist never finishes, so the overlay stays up for all the steps of
                // the row.
                auto *m3u = static_cast<M3uLoginScreenState *>(form.get());
                m3u->setName(QStringLiteral("Held"));
                m3u->setUrl(f.playlistUrl());
                m3u->importPlaylist();
            } else {
                f.startHeldSync();
            }
            QTRY_VERIFY_WITH_TIMEOUT(form->showOverlay(), 10000);
            // The covered body gives the focus to the overlay's Cancel.
            QCOMPARE(form->focusedIndex(), int(SignInFormState::kOverlayCancel));
        }
    }

private slots:
    void init()
    {
        // Runs for every data row, with a new provider, catalogue and preferences file, so a
        // fault, profile or error set by one row does not reach the next.
        f.start();
    }

    void cleanup()
    {
        // Work under way is cancelled while the form still exists. The form then goes before
        // f.stop(), which frees the connection service the form was given as a plain pointer. The
        // form is null when a test ended before building one.
        if (form)
            form->cancel();
        form.reset();
        f.stop();
    }

    void moves_data()
    {
        // A step such as "3,down,5" puts the focus on 3, presses Down and expects 5. Steps do not
        // build on each other's focus, but "login" ends the row, so it has to come last. Index -1
        // is the back arrow and 100 the overlay's Cancel.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("condition");
        // Steps "from,key,to": `to` is an index, "login" (the route became "/login"), "pop",
        // or "stay" (nothing moved and nothing navigated).
        QTest::addColumn<QString>("steps");

        // Down from 3 lands on 5, never on 4. Controls 6 and 7 are absent here, so Right and Down
        // on 5 stay put; the busy and error rows show the same keys reaching them.
        QTest::newRow("xtream plain")
            << "xtream" << "plain"
            << "0,up,-1 1,up,0 2,up,1 3,up,2 5,up,3 -1,up,-1 -1,down,0 0,down,1 1,down,2 2,down,3 3,down,5 "
               "5,down,5 5,right,5 5,left,5 0,left,0 2,right,2 0,back,-1 2,back,-1 3,back,-1 5,back,-1 "
               "-1,left,-1 -1,back,login";
        QTest::newRow("xtream error")
            << "xtream" << "error"
            << "5,down,7 7,up,5 5,right,5 7,down,7 7,left,7 3,down,5 7,back,login";
        // Back on 6 stays there, unlike in the busy m3u row, where it goes to the back arrow.
        QTest::newRow("xtream busy")
            << "xtream" << "busy"
            << "5,down,6 6,up,5 5,right,6 6,left,5 6,down,6 6,right,6 6,back,stay 5,back,-1 -1,back,login";
        // Under the overlay only 100 and the back arrow take part: Down from -1 goes straight to
        // 100, past the covered fields.
        QTest::newRow("xtream overlay")
            << "xtream" << "overlay"
            << "100,down,100 100,up,100 100,left,100 100,back,-1 -1,up,-1 -1,right,-1 -1,down,100 "
               "100,back,-1 -1,back,login";

        QTest::newRow("m3u plain")
            << "m3u" << "plain"
            << "0,up,-1 -1,down,0 0,down,1 1,down,2 2,down,4 4,up,2 2,right,2 2,up,1 1,up,0 4,down,5 "
               "5,up,4 5,down,5 5,right,5 5,left,5 1,left,1 1,right,1 4,left,4 1,back,-1 5,back,-1 "
               "-1,up,-1 -1,back,login";
        // Control 3 exists only with a file chosen. Without one, as in the plain row, Right on 2
        // does nothing.
        QTest::newRow("m3u file")
            << "m3u" << "file"
            << "2,right,3 3,left,2 2,right,3 3,up,2 3,down,4 4,up,3 3,right,3 3,back,-1";
        QTest::newRow("m3u busy")
            << "m3u" << "busy"
            << "5,down,6 6,left,5 5,right,6 6,up,6 6,down,6 6,right,6 6,back,-1 -1,back,login";
        // Up on 7 stays here, while the xtream form goes back to 5.
        QTest::newRow("m3u error")
            << "m3u" << "error"
            << "5,down,7 7,up,7 7,down,7 7,left,7 7,right,7 4,down,5 7,back,-1";
        QTest::newRow("m3u overlay")
            << "m3u" << "overlay"
            << "100,down,100 100,back,-1 -1,down,100 100,right,100 100,back,-1 -1,back,login";

        QTest::newRow("activation plain")
            << "activation" << "plain"
            << "0,up,-1 -1,down,0 0,down,1 1,down,1 1,right,1 1,left,1 1,up,0 0,left,0 1,back,-1 "
               "0,back,-1 -1,back,login";
        QTest::newRow("activation busy")
            << "activation" << "busy"
            << "1,right,3 3,left,1 1,right,3 3,up,0 0,down,1 1,down,1 3,down,3 3,right,3 3,back,-1 "
               "-1,back,login";
        QTest::newRow("activation refused code")
            << "activation" << "refused"
            << "1,down,2 2,up,1 2,down,2 2,left,2 1,right,1 2,back,-1";
        // The way down is 1, 4, 2, but Up from 2 skips 4 and lands on 1. Select on 2 leaves for
        // the sign-in chooser.
        QTest::newRow("activation server error")
            << "activation" << "servererror"
            << "1,down,4 4,down,2 2,up,1 4,up,4 4,left,4 4,right,4 4,back,-1 2,select,login";
        QTest::newRow("activation overlay")
            << "activation" << "overlay"
            << "100,up,100 100,back,-1 -1,down,100 100,back,-1 -1,left,-1";
    }

    void moves()
    {
        QFETCH(QString, kind);
        QFETCH(QString, condition);
        QFETCH(QString, steps);
        make(kind);
        enter(kind, condition);
        // A failed check inside enter() returns only from enter(), so the row has to be stopped
        // here before the steps run on a form in the wrong state.
        if (QTest::currentTestFailed())
            return;
        // Read before the steps, because leaving the form ends the busy state that the "login"
        // check asks about.
        const bool busyAtStart = form->isBusy();
        for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
            const QStringList parts = step.split(u',');
            QCOMPARE(parts.size(), 3);
            const int from = parts[0].toInt();
            const int key = keyOf(parts[1]);
            QVERIFY2(key != 0, qPrintable(step));
            // Reports the focus as the view would, without a key. The form has to accept the
            // index; one whose control is not shown in this condition fails the next check.
            form->controlFocused(from);
            QVERIFY2(form->focusedIndex() == from, qPrintable(step + QStringLiteral(": not shown")));
            const int wentBefore = int(f.nav.went.size());
            // Created after the focus was placed, so it records only requests caused by the key.
            // sendKey() sends both press and release, so a step covers the whole keystroke.
            QSignalSpy requested(form.get(), &SignInFormState::focusRequested);
            sendKey(*form, key);
            const QString &to = parts[2];
            if (to == u"login") {
                // The test navigation cannot pop by default, so leaving shows up as exactly one
                // new entry in the log of go() calls.
                QVERIFY2(f.nav.went.size() == wentBefore + 1, qPrintable(step));
                QCOMPARE(f.nav.went.constLast(), QStringLiteral("/login"));
                // Leaving a busy form runs its Cancel first.
                if (busyAtStart)
                    QVERIFY2(!form->isBusy(), qPrintable(step));
                break;
            }
            QVERIFY2(f.nav.went.size() == wentBefore, qPrintable(step + QStringLiteral(": navigated")));
            const int expected = to == u"stay" ? from : to.toInt();
            QVERIFY2(form->focusedIndex() == expected,
                     qPrintable(QStringLiteral("%1: at %2").arg(step).arg(form->focusedIndex())));
            // The view is asked to focus the control of every new index.
            if (expected != from)
                QVERIFY2(!requested.isEmpty() && requested.constLast().at(0).toInt() == expected, qPrintable(step));
        }
    }

    void pushedProviderCodeFormPopsOnTheSecondBack()
    {
        make(QStringLiteral("activation"));
        // The navigation reads this flag when asked, so setting it after the form was built still
        // works. The first Escape only moves to the back arrow; the second pops, and the empty log
        // shows that no route was replaced.
        f.nav.canPop = true;
        QCOMPARE(form->focusedIndex(), 0);
        sendKey(*form, Qt::Key_Escape);
        QCOMPARE(form->focusedIndex(), int(SignInFormState::kBackArrow));
        sendKey(*form, Qt::Key_Escape);
        QCOMPARE(f.nav.pops, 1);
        QVERIFY(f.nav.went.isEmpty());
    }

    void initialFocus_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("requested");
        QTest::newRow("xtream: the account name") << "xtream" << 0 << true;
        // The playlist form focuses Playlist Name, so typed text lands there at once.
        QTest::newRow("m3u: the playlist name") << "m3u" << 0 << true;
        QTest::newRow("activation: the code") << "activation" << 0 << true;
    }

    void initialFocus()
    {
        QFETCH(QString, kind);
        QFETCH(int, index);
        QFETCH(bool, requested);
        if (kind == u"xtream")
            form = std::make_unique<XtreamLoginScreenState>(f.services(), f.nav.navigation());
        else if (kind == u"m3u")
            form = std::make_unique<M3uLoginScreenState>(f.services(), f.nav.navigation());
        else
            form = std::make_unique<ActivationCodeScreenState>(f.services(), f.nav.navigation());
        // The spy has to be connected before start(), or a request sent during the start would be
        // missed.
        QSignalSpy focus(form.get(), &SignInFormState::focusRequested);
        form->start();
        QCOMPARE(form->focusedIndex(), index);
        // The index is right as soon as start() returns, but the request to the view may come
        // through the event loop, so it gets a moment to arrive.
        QTest::qWait(20);
        QCOMPARE(!focus.isEmpty(), requested);
        if (requested)
            QCOMPARE(focus.constFirst().at(0).toInt(), index);
        // The first Down goes to the second control.
        sendKey(*form, Qt::Key_Down);
        QCOMPARE(form->focusedIndex(), 1);
    }

    void controlsThatGoAwayHandTheFocusOn()
    {
        // Cancel of a busy provider-account form: the focus goes to Connect when it is gone.
        make(QStringLiteral("xtream"));
        f.authState()->setState(AuthState::Loading);
        form->controlFocused(XtreamLoginScreenState::Cancel);
        // Leaving the loading state removes Cancel while it has the focus. No key is sent; the
        // form must move its index by itself, before setState() returns.
        f.authState()->setState(AuthState::Error);
        QCOMPARE(form->focusedIndex(), int(XtreamLoginScreenState::Connect));
        // The old form is destroyed before make() builds the next, so two forms never listen to
        // the same services at once.
        form.reset();

        // The clear-file button clears its file: the focus goes to the file picker.
        make(QStringLiteral("m3u"));
        auto *m3u = static_cast<M3uLoginScreenState *>(form.get());
        picker.answer = QStringLiteral("C:\\Lists\\tv.m3u8");
        m3u->setFilePicker(&picker);
        m3u->pickFile();
        QTRY_VERIFY(m3u->hasFile());
        form->controlFocused(M3uLoginScreenState::FileClear);
        sendKey(*form, Qt::Key_Return); // the page's own select does nothing at 3
        QVERIFY(m3u->hasFile());
        // Return did not clear the file, so the test calls the clearing directly. Control 3 then
        // disappears and the focus falls back to the picker beside it.
        m3u->clearFile();
        QVERIFY(!m3u->hasFile());
        QCOMPARE(form->focusedIndex(), int(M3uLoginScreenState::FilePicker));
    }
};

QM_TEST_CLASS(TestSignInFocusTables)
#include "tst_focus_tables.moc"
