// The "Listas Negras SAT" screen.
import { Pantalla } from '../components/Pantalla';

export function Listas() {
  return <Pantalla titulo="Listas Negras SAT" />;
}
