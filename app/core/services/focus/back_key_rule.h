#pragma once

#include <QtGlobal>

// The one rule for back keys. Escape, Go Back and Browser Back (Qt's Key_Escape and Key_Back;
// X11's XF86Back arrives as Key_Back) behave alike; Backspace is no back key.
//
//   1. A back key acts on its release, once per press.
//   2. Only when its press reached the same owner. A release whose press went elsewhere (the
//      press closed a dialog, a sheet or the screen above, and the focus came here before the
//      release) does nothing.
//   3. An X11 auto-repeat release is not a release; the repeated presses of a held key do
//      nothing.
//
// Every key handler that acts on back owns one rule and feeds it the back keys' events: the
// focus engine (one press per scope occurrence), and each screen, layout or sheet that handles
// its keys itself. Dialogs and sheets that close on the press (the press is theirs) keep doing
// so: the rule of the owner beneath then ignores the release that follows.
//
//   if (KeyboardUtils::isBackKey(key)) {
//       if (m_back.release(key, autoRepeat) == BackKeyRule::Act)   // or press(...) on a press
//           goBack();
//       return true;                                               // both events are the owner's
//   }
class BackKeyRule {
public:
    enum Step {
        NotBack, // not a back key: the caller goes on
        Consume, // a back key's event that must do nothing (a press, a repeat, a stray release)
        Act,     // the release of a press this owner saw: act on back now
    };

    // An owner may stand for several (the focus engine passes the top scope's token): the
    // release acts only when it comes to the same owner as its press.
    using Owner = quint64;

    // A press (autoRepeat: a repeated press of a held key).
    Step press(int key, bool autoRepeat, Owner owner = 0);
    // A release (autoRepeat: the release half of an X11 auto-repeat pair).
    Step release(int key, bool autoRepeat, Owner owner = 0);
    // Forgets a press this owner saw (for example when the owner is covered before the release).
    void reset();
    bool pressPending() const { return m_key != 0; }

    static bool isBackKey(int key);

private:
    int m_key = 0;
    Owner m_owner = 0;
};
