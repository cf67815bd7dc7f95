import QtQuick
import Quillmere.Catalogue

// The movie browser ("/vod").
CatalogueBrowserPage {
    objectName: "vodCategoriesScreen"
    kind: CatalogueBrowserState.Movies
}
