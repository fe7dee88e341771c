// The "Descarga Masiva" screen.
import { Pantalla } from '../components/Pantalla';

export function Descarga() {
  return <Pantalla titulo="Descarga Masiva" />;
}
