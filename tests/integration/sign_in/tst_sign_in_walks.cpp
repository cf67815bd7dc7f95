// Key-only walks through the sign-in pages of the running application (offscreen window, real
// services, the fake provider on loopback): from the chooser to the home hub by each way in,
// the forms' error texts, the plain-HTTP question declined, back twice, and the first-sync
// overlay with its Cancel.
#include "sign_in_scene.h"
#include "presentation/behaviours/tv_text_field_behaviour.h"

#include "core/services/animation/animation_service.h"
#include "presentation/behaviours/control_style.h"
#include "presentation/screens/auth/m3u_login_screen_state.h"

#include "multi_test.h"

class TestSignInWalks : public QObject {
    Q_OBJECT

    SignInFixture f;
    std::unique_ptr<SignInScene> s;

    QByteArray codeReply(const QString &password) const
    {
        return QStringLiteral(R"({"VANTREL_APP":[{"user_type":"xui","dns_base":"%1","user_name":"user","user_password":"%2"}]})")
            .arg(f.base(), password)
            .toUtf8();
    }

    // From the chooser's first card, `rights` cards to the right, then select.
    void chooseOption(int rights, const QString &expectedPage)
    {
        QVERIFY(s->waitForChooser());
        for (int i = 0; i < rights; ++i)
            s->key(Qt::Key_Right);
        s->key(Qt::Key_Return);
        QVERIFY(s->waitForPage(expectedPage));
        s->settle();
    }

    // The provider-account form filled in by keys: each field submitted moves on to the next.
    void fillXtream(const QString &server, const QString &password)
    {
        QTRY_COMPARE(s->focusedIndex(), 0);
        QVERIFY(s->fill(QStringLiteral("nameField"), QStringLiteral("Living room")));
        QVERIFY(s->fill(QStringLiteral("serverField"), server));
        QVERIFY(s->fill(QStringLiteral("usernameField"), QStringLiteral("user")));
        QVERIFY(s->fill(QStringLiteral("passwordField"), password, false));
    }

private slots:
    void init()
    {
        f.start();
        s = std::make_unique<SignInScene>(f);
        QVERIFY(s->open());
        s->settle();
    }

    void cleanup()
    {
        s.reset();
        f.stop();
    }

    void myMediaOpensTheHubInOwnMediaOnlyMode()
    {
        // "My Media" has the focus first; select at once.
        QVERIFY(s->waitForChooser());
        s->key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(s->router()->location(), QStringLiteral("/home"), 5000);
        QVERIFY(f.container->localMediaMode()->isEnabled());
        QVERIFY(!f.users()->hasUser());
    }

    void chooserCardsInARowOrAColumn()
    {
        QQuickItem *first = s->find(QStringLiteral("my_media_option"));
        QQuickItem *second = s->find(QStringLiteral("xtream_option"));
        QVERIFY(first && second);
        QVERIFY(s->waitForChooser());
        QCOMPARE(first->mapToScene({}).y(), second->mapToScene({}).y());
        QVERIFY(second->mapToScene({}).x() > first->mapToScene({}).x());
        // Left and right move along the row; up and down stay.
        s->key(Qt::Key_Down);
        QVERIFY(s->focusIsIn(QStringLiteral("my_media_option")));
        s->key(Qt::Key_Right);
        QVERIFY(s->focusIsIn(QStringLiteral("xtream_option")));

        // Below a shortest side of 500: a column; up and down move.
        s->harness->resize(QSize(420, 900));
        QTRY_VERIFY(second->mapToScene({}).y() > first->mapToScene({}).y() + first->height() - 1);
        QCOMPARE(first->mapToScene({}).x(), second->mapToScene({}).x());
        s->key(Qt::Key_Up);
        QVERIFY(s->focusIsIn(QStringLiteral("my_media_option")));
        s->key(Qt::Key_Down);
        QVERIFY(s->focusIsIn(QStringLiteral("xtream_option")));
        QCOMPARE(s->textOf(QStringLiteral("loginSubtitle")), QStringLiteral("Choose how you want to connect"));
    }

    void providerAccountOpensTheHubWithTheNewProfile()
    {
        chooseOption(1, QStringLiteral("xtreamLoginScreen"));
        // First attempt: the plain-HTTP question, declined: nothing shown, nothing sent.
        fillXtream(f.base(), QStringLiteral("pass"));
        s->key(Qt::Key_Return); // submitting the password signs in
        QTRY_VERIFY(s->shows(QStringLiteral("signInDialog")));
        QCOMPARE(s->textOf(QStringLiteral("signInDialogTitle")), QStringLiteral("Insecure Connection"));
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("dialogCancelButton")));
        // The key that submitted the password does nothing more: the question stays.
        QTest::qWait(150);
        QVERIFY(s->shows(QStringLiteral("signInDialog")));
        s->key(Qt::Key_Return);
        QTRY_VERIFY(!s->shows(QStringLiteral("signInDialog")));
        QTest::qWait(100);
        QVERIFY(!s->shows(QStringLiteral("errorBox")));
        QVERIFY(f.provider->requests().isEmpty());

        // Again from Connect: Down from the password, select, agree (Right, select).
        s->key(Qt::Key_Down);
        QTRY_COMPARE(s->focusedIndex(), 5);
        QVERIFY(s->focusIsIn(QStringLiteral("connectButton")));
        s->key(Qt::Key_Return);
        QTRY_VERIFY(s->shows(QStringLiteral("signInDialog")));
        s->key(Qt::Key_Right);
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("dialogConfirmButton")));
        s->key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(s->router()->location(), QStringLiteral("/home"), 10000);
        QVERIFY(f.users()->hasUser());
        QCOMPARE(f.users()->userName(), QStringLiteral("Living room"));
        QVERIFY(!f.container->localMediaMode()->isEnabled());
        // No synchronisation: every section waits for its "Tap to download".
        QVERIFY(!f.sync()->isRunning());
        QCOMPARE(f.downloads()->liveStatus(), ContentDownloadStatus::NotDownloaded);
        QCOMPARE(f.downloads()->vodStatus(), ContentDownloadStatus::NotDownloaded);
        QCOMPARE(f.downloads()->seriesStatus(), ContentDownloadStatus::NotDownloaded);
    }

    void providerAccountErrors_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << "" << "nope" << "" << "Invalid credentials";
        QTest::newRow("expired account") << "" << "pass"
                                         << R"({"user_info":{"auth":1,"status":"Active","exp_date":"946684800"}})"
                                         << "Account has expired";
        QTest::newRow("unreachable server") << "https://127.0.0.1:1" << "pass" << ""
                                            << "Could not connect to server. Please check the URL.";
    }

    void providerAccountErrors()
    {
        QFETCH(QString, server);
        QFETCH(QString, password);
        QFETCH(QString, reply);
        QFETCH(QString, message);
        ServerConnectionService::instance().markHttpWarningShown(QStringLiteral("127.0.0.1"));
        if (!reply.isEmpty())
            f.provider->setAuthReply(reply.toUtf8());
        chooseOption(1, QStringLiteral("xtreamLoginScreen"));
        fillXtream(server.isEmpty() ? f.base() : server, password);
        s->key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(s->shows(QStringLiteral("errorBox")), 15000);
        QCOMPARE(s->textOf(QStringLiteral("signInErrorText")), message);
        QVERIFY(s->shows(QStringLiteral("diagnoseButton")));
        QCOMPARE(s->router()->location(), QStringLiteral("/login/xtream"));
        QCOMPARE(f.profileCount(), 0);
        // Down from the password to Connect, Down to Diagnose Connection: the diagnosis dialog;
        // back closes it and the focus returns to the button.
        s->key(Qt::Key_Down);
        s->key(Qt::Key_Down);
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("diagnoseButton")));
        s->key(Qt::Key_Return);
        QTRY_VERIFY(s->shows(QStringLiteral("diagnosisHeader")));
        s->key(Qt::Key_Escape);
        QTRY_VERIFY(!s->shows(QStringLiteral("diagnosisHeader")));
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("diagnoseButton")));
        QCOMPARE(s->router()->location(), QStringLiteral("/login/xtream"));
    }

    void emptyFieldsShowRequired()
    {
        chooseOption(1, QStringLiteral("xtreamLoginScreen"));
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("nameField")));
        s->keys({Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down});
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("connectButton")));
        s->key(Qt::Key_Return);
        for (const char *field : {"nameField", "serverField", "usernameField", "passwordField"})
            QTRY_COMPARE(s->find(QLatin1String(field))->property("errorText").toString(), QStringLiteral("Required"));
        QTest::qWait(50);
        QVERIFY(f.provider->requests().isEmpty());
    }

    // The playlist form takes typed text at once, in Playlist Name.
    void playlistFormTakesTypingAtOnce()
    {
        chooseOption(2, QStringLiteral("m3uLoginScreen"));
        s->type(QStringLiteral("Kitchen"));
        QTRY_COMPARE(s->textOf(QStringLiteral("nameField")), QStringLiteral("Kitchen"));
        QCOMPARE(s->focusedIndex(), 0);
    }

    // Every text field of the two forms: filled, left, entered again by select; Backspace
    // removes its last character. While editing, Down and Up leave the field for the next or
    // previous control, and what is typed then lands there, never in the field left behind.
    void textFieldsOfTheForms_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("provider account") << 1 << "xtreamLoginScreen"
                                          << QStringList{"nameField", "serverField", "usernameField", "passwordField"};
        QTest::newRow("playlist") << 2 << "m3uLoginScreen" << QStringList{"nameField", "urlField"};
    }
    void textFieldsOfTheForms()
    {
        QFETCH(int, option);
        QFETCH(QString, screen);
        QFETCH(QStringList, fields);
        chooseOption(option, screen);
        for (int i = 0; i < fields.size(); ++i) {
            const QString field = fields.at(i);
            QTRY_VERIFY2(s->focusIsIn(field), qPrintable(field));
            s->type(QStringLiteral("abc"));
            QTRY_COMPARE(s->find(field)->property("text").toString(), QStringLiteral("abc"));
            // Down while editing: the next control has the focus and the next letter.
            s->key(Qt::Key_Down);
            QTRY_VERIFY2(!s->focusIsIn(field), qPrintable(field));
            QCOMPARE(s->find(field)->property("mode").toInt(), int(TvTextFieldMode::Focused));
            const int below = s->focusedIndex();
            s->key(Qt::Key_Up);
            QTRY_VERIFY2(s->focusIsIn(field), qPrintable(field));
            QCOMPARE(s->find(field)->property("text").toString(), QStringLiteral("abc"));
            // Entered again by select: Backspace removes the last character.
            s->key(Qt::Key_Return);
            QCOMPARE(s->find(field)->property("mode").toInt(), int(TvTextFieldMode::Editing));
            s->key(Qt::Key_Backspace);
            QTRY_COMPARE(s->find(field)->property("text").toString(), QStringLiteral("ab"));
            // Up while editing leaves too; the field keeps its text.
            s->key(Qt::Key_Down);
            QTRY_COMPARE(s->focusedIndex(), below);
            if (i + 1 < fields.size()) {
                s->type(QStringLiteral("x"));
                QTRY_COMPARE(s->find(fields.at(i + 1))->property("text").toString(), QStringLiteral("x"));
                QCOMPARE(s->find(field)->property("text").toString(), QStringLiteral("ab"));
                s->key(Qt::Key_Backspace);
                QTRY_COMPARE(s->find(fields.at(i + 1))->property("text").toString(), QString());
                s->key(Qt::Key_Escape); // out of editing
                s->key(Qt::Key_Escape); // out of caret mode
            }
        }
    }

    void backOnceFocusesTheBackArrowBackAgainLeaves()
    {
        chooseOption(1, QStringLiteral("xtreamLoginScreen"));
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("nameField")));
        s->waitForCooldown();
        s->key(Qt::Key_Escape);
        QTRY_COMPARE(s->focusedIndex(), -1);
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("backButton")));
        s->key(Qt::Key_Escape);
        QVERIFY(s->waitForPage(QStringLiteral("loginScreen")));
        QCOMPARE(s->router()->location(), QStringLiteral("/login"));
    }

    void playlistSyncsUnderTheOverlayThenOpensTheHub()
    {
        fake::Fault slow;
        slow.path = QStringLiteral("/playlist.m3u");
        slow.kind = fake::FaultKind::SlowBody;
        slow.chunks = 6;
        slow.chunkDelayMs = 200;
        f.provider->addFault(slow);
        chooseOption(2, QStringLiteral("m3uLoginScreen"));
        // Nothing focused at first: Down goes to the URL field, Up from there to the name.
        QCOMPARE(s->focusedIndex(), 0);
        s->key(Qt::Key_Down);
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("urlField")));
        s->key(Qt::Key_Up);
        QVERIFY(s->fill(QStringLiteral("nameField"), QStringLiteral("TV")));
        QVERIFY(s->fill(QStringLiteral("urlField"), f.playlistUrl()));
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("filePickerButton")));
        s->keys({Qt::Key_Down, Qt::Key_Down});
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("importButton")));
        s->key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(s->shows(QStringLiteral("syncOverlay")), 5000);
        QCOMPARE(s->textOf(QStringLiteral("syncOverlayTitle")), QStringLiteral("Setting Up Your Playlist"));
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("syncOverlayCancel")));
        QTRY_COMPARE_WITH_TIMEOUT(s->router()->location(), QStringLiteral("/home"), 20000);
        QVERIFY(f.users()->hasUser());
        auto channels = fake::awaitResult(f.container->database()->getTotalChannelCount(f.users()->userId()));
        QVERIFY(channels.ok() && *channels.value > 0);
    }

    void playlistWithoutSourceSaysSo()
    {
        chooseOption(2, QStringLiteral("m3uLoginScreen"));
        s->keys({Qt::Key_Down, Qt::Key_Up});
        QVERIFY(s->fill(QStringLiteral("nameField"), QStringLiteral("TV")));
        // URL field, file picker, guide field, Import.
        s->keys({Qt::Key_Down, Qt::Key_Down, Qt::Key_Down});
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("importButton")));
        s->key(Qt::Key_Return);
        QTRY_COMPARE(s->textOf(QStringLiteral("snackText")), QStringLiteral("Please provide an M3U URL or select a file"));
        QCOMPARE(f.profileCount(), 0);
    }

    void overlayCancelStopsTheSyncAndKeepsNoAccount()
    {
        fake::Fault slow;
        slow.path = QStringLiteral("/playlist.m3u");
        slow.kind = fake::FaultKind::SlowBody;
        slow.chunks = 10;
        slow.chunkDelayMs = 250;
        f.provider->addFault(slow);
        chooseOption(2, QStringLiteral("m3uLoginScreen"));
        s->keys({Qt::Key_Down, Qt::Key_Up});
        QVERIFY(s->fill(QStringLiteral("nameField"), QStringLiteral("TV")));
        QVERIFY(s->fill(QStringLiteral("urlField"), f.playlistUrl()));
        s->keys({Qt::Key_Down, Qt::Key_Down});
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("importButton")));
        s->key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(s->shows(QStringLiteral("syncOverlay")), 5000);
        // Stage, progress and Cancel.
        QCOMPARE(s->textOf(QStringLiteral("syncOverlayMessage")), QStringLiteral("Starting playlist stream..."));
        QCOMPARE(s->textOf(QStringLiteral("syncOverlayPercent")), QStringLiteral("5%"));
        QCOMPARE(s->find(QStringLiteral("syncOverlayIcon"))->property("name").toString(), QStringLiteral("category"));
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("syncOverlayCancel")));
        // Arrows stay on Cancel.
        s->keys({Qt::Key_Up, Qt::Key_Left, Qt::Key_Down});
        QVERIFY(s->focusIsIn(QStringLiteral("syncOverlayCancel")));
        const QString profile = f.users()->userId();
        s->key(Qt::Key_Return);
        QTRY_VERIFY(!s->shows(QStringLiteral("syncOverlay")));
        QCOMPARE(f.sync()->stage(), SyncStage::Idle);
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("importButton")));
        // The stopped synchronisation returns at once; nothing of it stays, not the account.
        QTRY_VERIFY_WITH_TIMEOUT(!f.sync()->isRunning(), 3000);
        auto channels = fake::awaitResult(f.container->database()->getTotalChannelCount(profile));
        QVERIFY(channels.ok());
        QCOMPARE(*channels.value, 0);
        QCOMPARE(f.profileCount(), 0);
        QVERIFY(s->shows(QStringLiteral("m3uLoginScreen")));
    }

    void overlayWithoutAnimationsIsStatic()
    {
        f.container->animation()->setReduceMotion(true);
        QTRY_VERIFY(ControlStyle::instance()->animationsDisabled());
        f.holdPlaylist();
        chooseOption(2, QStringLiteral("m3uLoginScreen"));
        s->keys({Qt::Key_Down, Qt::Key_Up});
        QVERIFY(s->fill(QStringLiteral("nameField"), QStringLiteral("TV")));
        QVERIFY(s->fill(QStringLiteral("urlField"), f.playlistUrl()));
        s->keys({Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
        QTRY_VERIFY_WITH_TIMEOUT(s->shows(QStringLiteral("syncOverlay")), 5000);
        // At once, without a fade; the badge neither pulses nor glows.
        QCOMPARE(s->find(QStringLiteral("syncOverlay"))->opacity(), 1.0);
        QVERIFY(!s->shows(QStringLiteral("syncOverlayGlow")));
        QTest::qWait(300);
        QCOMPARE(s->find(QStringLiteral("syncOverlayBadge"))->scale(), 1.0);
        f.container->animation()->setReduceMotion(false);
    }

    void providerCodeOpensTheHubAtOnceWhileTheSyncRuns()
    {
        f.provider->setActivationReply(QStringLiteral("123456"), codeReply(QStringLiteral("pass")));
        // Slow sections keep the synchronisation going after the form left.
        fake::Fault slow;
        slow.path = QStringLiteral("/player_api.php");
        slow.action = QStringLiteral("get_live_categories");
        slow.delayMs = 1500;
        f.provider->addFault(slow);
        chooseOption(3, QStringLiteral("activationCodeScreen"));
        QCOMPARE(s->router()->depth(), 2); // pushed over the chooser
        // The code submitted: the focus goes to Activate.
        QVERIFY(s->fill(QStringLiteral("codeField"), QStringLiteral("123456")));
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("activateButton")));
        // Activation waits for the user.
        QTest::qWait(150);
        QVERIFY(f.provider->requests(QStringLiteral("/corvel/api")).isEmpty());
        QCOMPARE(s->form()->property("loading").toBool(), false);
        s->key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(s->router()->location(), QStringLiteral("/home"), 10000);
        QVERIFY(f.sync()->isRunning());
        QVERIFY(f.users()->hasUser());
        QCOMPARE(f.users()->userName(), QStringLiteral("user - \u2022\u2022\u2022\u20223456"));
    }

    void badProviderCodeStaysWithItsError()
    {
        chooseOption(3, QStringLiteral("activationCodeScreen"));
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("codeField")));
        // Empty first.
        s->key(Qt::Key_Down);
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("activateButton")));
        s->key(Qt::Key_Return);
        QTRY_COMPARE(s->find(QStringLiteral("codeField"))->property("errorText").toString(),
                     QStringLiteral("Please enter your activation code"));
        s->key(Qt::Key_Up);
        QVERIFY(s->fill(QStringLiteral("codeField"), QStringLiteral("000000")));
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("activateButton")));
        s->key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(s->shows(QStringLiteral("errorBox")), 10000);
        QCOMPARE(s->textOf(QStringLiteral("signInErrorText")), QStringLiteral("Invalid or expired activation code"));
        QVERIFY(!s->shows(QStringLiteral("diagnoseButton")));
        QVERIFY(s->shows(QStringLiteral("backLink")));
        // Down from Activate reaches the back link; select there returns to the chooser below.
        s->key(Qt::Key_Down);
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("backLink")));
        s->key(Qt::Key_Return);
        QVERIFY(s->waitForPage(QStringLiteral("loginScreen")));
        QCOMPARE(s->router()->depth(), 1);
        QCOMPARE(f.profileCount(), 0);
    }

    void providerCodeBackTwicePopsToTheSameChooser()
    {
        QPointer<QQuickItem> chooser = s->page();
        chooseOption(3, QStringLiteral("activationCodeScreen"));
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("codeField")));
        s->waitForCooldown();
        s->key(Qt::Key_Escape);
        QTRY_VERIFY(s->focusIsIn(QStringLiteral("backButton")));
        s->key(Qt::Key_Escape);
        QVERIFY(s->waitForPage(QStringLiteral("loginScreen")));
        // The chooser stayed underneath; its card gets the focus back.
        QCOMPARE(s->page(), chooser.data());
        QTRY_VERIFY_WITH_TIMEOUT(s->focusIsIn(QStringLiteral("activation_option")), 3000);
    }
};

QM_TEST_CLASS(TestSignInWalks)
#include "tst_sign_in_walks.moc"
