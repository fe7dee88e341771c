// The "Exportar a Excel" screen.
import { Pantalla } from '../components/Pantalla';

export function Exportar() {
  return <Pantalla titulo="Exportar a Excel" />;
}
