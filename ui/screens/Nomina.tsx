// The "Nómina" screen.
import { Pantalla } from '../components/Pantalla';

export function Nomina() {
  return <Pantalla titulo="Nómina" />;
}
