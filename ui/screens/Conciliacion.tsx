// The "Conciliación PPD" screen.
import { Pantalla } from '../components/Pantalla';

export function Conciliacion() {
  return <Pantalla titulo="Conciliación PPD" />;
}
