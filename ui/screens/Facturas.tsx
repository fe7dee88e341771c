// The "Facturas" screen.
import { Pantalla } from '../components/Pantalla';

export function Facturas() {
  return <Pantalla titulo="Facturas" />;
}
