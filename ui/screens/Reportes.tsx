// The "Reportes" screen.
import { Pantalla } from '../components/Pantalla';

export function Reportes() {
  return <Pantalla titulo="Reportes" />;
}
