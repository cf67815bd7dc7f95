import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// One picture from the network (logo, poster, still, cover), decoded at its preset's size
// through the engine's disk-cached network access, with a placeholder while it loads and a
// fallback icon when there is none. Set `kind` first; the other inputs override its defaults.
//
//   OptimizedNetworkImage { kind: NetworkImages.ChannelLogo; imageUrl: row.iconUrl
//                           preset: NetworkImages.IconMedium; fit: NetworkImages.Contain }
Item {
    id: root

    property int kind: NetworkImages.ChannelLogo
    readonly property var defaults: NetworkImages.kindDefaults(root.kind)
    property string imageUrl: ""
    property int preset: root.defaults.preset
    property int cacheWidth: root.defaults.cacheWidth
    property int cacheHeight: root.defaults.cacheHeight
    property int fit: root.defaults.fit
    // Corner radius of the loaded picture; negative: square corners.
    property real borderRadius: -1
    property string fallbackIcon: root.defaults.fallbackIcon
    property real fallbackIconSize: root.defaults.fallbackIconSize
    // Transparent: the theme's highest surface container.
    property color backgroundColor: "transparent"
    property bool shimmer: root.defaults.shimmer
    // False: a picture that arrives shows at once, its placeholder goes at once (a grid moving
    // under a held key).
    property bool fadeIn: true
    // Shown instead of the fallback icon when loading fails.
    property Component errorView: null
    // The fallback icon stands in until the picture has arrived (a logo whose server does not
    // answer would otherwise leave a blank box for as long as the request takes).
    property bool fallbackWhileLoading: root.kind === NetworkImages.ChannelLogo

    readonly property bool hasPicture: NetworkImages.hasPicture(root.imageUrl)
    // Re-read when the quality setting changes.
    readonly property size decodeSize: NetworkImages.highQualityImages, NetworkImages.decodeSizeFor(root.preset, root.cacheWidth, root.cacheHeight)
    readonly property int status: root.hasPicture ? picture.status : Image.Null
    readonly property color effectiveBackground: root.backgroundColor.a > 0 ? root.backgroundColor
                                                                           : ControlStyle.surfaceContainerHighest
    readonly property bool animated: !ControlStyle.animationsDisabled

    implicitWidth: 120
    implicitHeight: 120

    // No picture: the fallback, never clipped.
    Rectangle {
        objectName: "imageFallback"
        anchors.fill: parent
        visible: !root.hasPicture || (picture.status === Image.Error && root.errorView === null)
                 || (root.fallbackWhileLoading && picture.status !== Image.Error && picture.opacity < 1)
        color: root.effectiveBackground
        BrowseIcon {
            anchors.centerIn: parent
            name: root.fallbackIcon
            size: root.fallbackIconSize
            color: ControlStyle.withAlpha(ControlStyle.primary, 0.5)
        }
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        visible: root.hasPicture
        color: "transparent"
        radius: Math.max(0, root.borderRadius)
        clip: root.borderRadius > 0

        Rectangle {
            id: placeholder
            objectName: "imagePlaceholder"
            anchors.fill: parent
            radius: frame.radius
            color: root.shimmer ? ControlStyle.surfaceContainerHighest : root.effectiveBackground
            opacity: picture.status === Image.Ready ? 0 : 1
            visible: picture.status !== Image.Error && opacity > 0 && !root.fallbackWhileLoading
            Behavior on opacity {
                enabled: root.animated && root.fadeIn
                NumberAnimation { duration: 100 }
            }
            // Made only while loading (a grid makes its tiles as they scroll in).
            Loader {
                anchors.fill: parent
                active: root.shimmer && picture.status === Image.Loading
                sourceComponent: ShimmerSweep { }
            }
        }

        Image {
            id: picture
            objectName: "networkPicture"
            anchors.fill: parent
            source: root.hasPicture ? root.imageUrl : ""
            asynchronous: true
            cache: true
            smooth: true
            mipmap: false
            fillMode: root.fit === NetworkImages.Contain ? Image.PreserveAspectFit : Image.PreserveAspectCrop
            sourceSize.width: root.decodeSize.width > 0 ? root.decodeSize.width : undefined
            sourceSize.height: root.decodeSize.height > 0 ? root.decodeSize.height : undefined
            opacity: status === Image.Ready ? 1 : 0
            Behavior on opacity {
                enabled: root.animated && root.fadeIn
                NumberAnimation { duration: 200 }
            }
        }

        Loader {
            objectName: "imageErrorView"
            anchors.fill: parent
            active: root.hasPicture && picture.status === Image.Error && root.errorView !== null
            sourceComponent: root.errorView
        }
    }
}
