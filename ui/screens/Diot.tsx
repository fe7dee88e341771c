// The "DIOT" screen.
import { Pantalla } from '../components/Pantalla';

export function Diot() {
  return <Pantalla titulo="DIOT" />;
}
