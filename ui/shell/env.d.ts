// The application version, taken from the manifest when the page is built.
declare const __APP_VERSION__: string;
