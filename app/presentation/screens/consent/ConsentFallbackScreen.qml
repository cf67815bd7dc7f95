import QtQuick
import Quillmere.Shell
import Quillmere.Controls
import Quillmere.Support

// "/consent-fallback": the privacy consent form could not be loaded; "Retry" or "Continue
// without ads" run the route's callbacks (a missing one does nothing). The page reads the keys
// itself (the buttons take none) and never closes itself.
FocusScope {
    id: page
    objectName: "consentFallbackScreen"

    property AppRouter router
    property var routePage: ({})

    focus: true

    ConsentFallbackState {
        id: consent
        objectName: "consentState"
        onRetryRequested: page.run("onRetry")
        onContinueRequested: page.run("onContinueWithoutAds")
    }

    function run(name) {
        const args = page.routePage && page.routePage.arguments ? page.routePage.arguments : null
        if (page.router && args && args[name] !== undefined)
            page.router.invokeCallback(args[name])
    }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    Item {
        id: keys
        objectName: "consentKeys"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => { event.accepted = consent.key(event.key, event.isAutoRepeat, false) }
        Keys.onReleased: (event) => { event.accepted = consent.key(event.key, event.isAutoRepeat, true) }

        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 560)
            spacing: 20
            SupportIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "warning"
                size: 72
                color: ControlStyle.error
            }
            Text {
                objectName: "consentTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Privacy Consent Required"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: ControlStyle.fontFamily
                font.pixelSize: 26 * ControlStyle.textScale
                font.weight: Font.Bold
                color: ControlStyle.onSurface
            }
            Text {
                objectName: "consentMessage"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "We were unable to load the privacy consent form.\nThis may be a temporary network issue.\n\n"
                      + "Please try again, or continue without personalized ads."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: ControlStyle.fontFamily
                font.pixelSize: 16 * ControlStyle.textScale
                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.75)
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 16
                SupportButton {
                    objectName: "consentRetry"
                    primary: true
                    label: "Retry"
                    selected: consent.highlighted === 0
                    onTapped: consent.activate(0)
                }
                SupportButton {
                    objectName: "consentContinue"
                    label: "Continue without ads"
                    selected: consent.highlighted === 1
                    onTapped: consent.activate(1)
                }
            }
        }
    }
}
