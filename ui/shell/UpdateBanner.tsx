// The update banner's place above the main area; it shows nothing until the update check
// has something to say.
export function UpdateBanner() {
  return null;
}
